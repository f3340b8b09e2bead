#!/usr/bin/env python3
"""Writes the validation decks (decks/*.kl) from the builders of molecules.py.

Each deck is one job. Conformations that are not minima are held by the
dihedral driver (option 1, one point): planar and perpendicular biphenyl,
planar cyclobutane and cyclopentane, the two methyl orientations of toluene.
Run from any directory: python3 validation/build_decks.py
"""
import os

import molecules as M

# name: (molecule, driver card or None)
DECKS = {
    "ethylene": (M.ethylene(), None),
    "propene": (M.propene(), None),
    "butadiene": (M.butadiene(180.0), None),
    "butadiene-gauche": (M.butadiene(40.0), None),
    "benzene": (M.benzene(), None),
    "toluene-methyl-0": (M.toluene_methyl(0.0), ((8, 7, 1, 2), 0, 0, 0)),
    "toluene-methyl-90": (M.toluene_methyl(90.0), ((8, 7, 1, 2), 90, 90, 0)),
    "styrene": (M.styrene(10.0), None),
    "biphenyl": (M.biphenyl(40.0), None),
    "biphenyl-planar": (M.biphenyl(0.0), ((2, 1, 7, 8), 0, 0, 0)),
    "biphenyl-perpendicular": (M.biphenyl(90.0), ((2, 1, 7, 8), 90, 90, 0)),
    "allene": (M.allene(), None),
    "butatriene": (M.butatriene(), None),
    "cyclopropene": (M.cyclopropene(), None),
    "methylenecyclopropane": (M.methylenecyclopropane(), None),
    "cyclobutene": (M.cyclobutene(), None),
    "cyclobutane": (M.cyclobutane(0.2), None),
    "cyclobutane-planar": (M.cyclobutane(0.0), ((1, 2, 3, 4), 0, 0, 0)),
    "cyclopentane-envelope": (M.cyclopentane("envelope"), None),
    "cyclopentane-twist": (M.cyclopentane("twist"), None),
    "cyclopentane-planar": (M.cyclopentane("planar"), (((1, 2, 3, 4), 0, 0, 0), ((2, 3, 4, 5), 0, 0, 0))),
    # saturated hydrocarbons
    "ethane": (M.ethane(60.0), None),
    "ethane-eclipsed": (M.ethane(0.0), ((6, 1, 2, 3), 0, 0, 0)),
    "propane": (M.propane(180.0), None),
    "propane-eclipsed": (M.propane(0.0), ((4, 1, 2, 3), 0, 0, 0)),
    "isobutane": (M.branched(3, 180.0), None),
    "isobutane-eclipsed": (M.branched(3, 0.0), ((6, 2, 1, 5), 0, 0, 0)),
    "neopentane": (M.branched(4, 180.0), None),
    "neopentane-eclipsed": (M.branched(4, 0.0), ((6, 2, 1, 3), 0, 0, 0)),
    "butane-anti": (M.alkane_chain(4, [180.0], "N-BUTANE ANTI"), None),
    "butane-gauche": (M.alkane_chain(4, [65.0], "N-BUTANE GAUCHE"), None),
    "butane-syn": (M.alkane_chain(4, [0.0], "N-BUTANE SYN"), ((1, 2, 3, 4), 0, 0, 0)),
    "butane-120": (M.alkane_chain(4, [120.0], "N-BUTANE 120"), ((1, 2, 3, 4), 120, 120, 0)),
    "pentane-tt": (M.alkane_chain(5, [180.0, 180.0], "N-PENTANE TT"), None),
    "pentane-tg": (M.alkane_chain(5, [180.0, 65.0], "N-PENTANE TG"), None),
    "pentane-gg": (M.alkane_chain(5, [65.0, 65.0], "N-PENTANE G+G+"), None),
    "cyclohexane-chair": (M.cyclohexane("chair"), None),
    "cyclohexane-twist": (M.cyclohexane("boat"), None),
    "cyclohexane-half-chair": (M.cyclohexane("half-chair"), ((1, 2, 3, 4), 0, 0, 0)),
    "methylcyclohexane-axial": (M.alkylcyclohexane(1, True), None),
    "methylcyclohexane-equatorial": (M.alkylcyclohexane(1, False), None),
    "ethylcyclohexane-axial-60": (M.alkylcyclohexane(2, True, 60.0), None),
    "ethylcyclohexane-axial-180": (M.alkylcyclohexane(2, True, 180.0), None),
    "ethylcyclohexane-axial-300": (M.alkylcyclohexane(2, True, 300.0), None),
    "ethylcyclohexane-equatorial-60": (M.alkylcyclohexane(2, False, 60.0), None),
    "ethylcyclohexane-equatorial-180": (M.alkylcyclohexane(2, False, 180.0), None),
    "ethylcyclohexane-equatorial-300": (M.alkylcyclohexane(2, False, 300.0), None),
    # heteroatom molecules
    "methanol": (M.methanol(180.0), None),
    "methanol-eclipsed": (M.methanol(0.0), ((4, 1, 2, 3), 0, 0, 0)),
    "ethanol-trans": (M.ethanol(180.0), None),
    "ethanol-gauche": (M.ethanol(60.0), None),
    "dimethyl-ether": (M.dimethyl_ether(60.0), None),
    "dimethyl-ether-eclipsed": (M.dimethyl_ether(0.0), ((4, 1, 2, 3), 0, 0, 0)),
    "acetaldehyde": (M.acetaldehyde(0.0), None),
    "acetaldehyde-staggered": (M.acetaldehyde(60.0), ((4, 1, 2, 3), 60, 60, 0)),
    "acetone": (M.acetone(0.0), None),
    "acetone-staggered": (M.acetone(60.0), ((5, 3, 1, 2), 60, 60, 0)),
    "propanal": (M.propanal(), None),
    "methylamine": (M.methylamine(60.0), None),
    "methylamine-eclipsed": (M.methylamine(0.0), ((5, 1, 2, 3), 0, 0, 0)),
    "dichloroethane-anti": (M.dichloroethane(180.0), None),
    "dichloroethane-gauche": (M.dichloroethane(70.0), None),
    "chlorocyclohexane-axial": (M.cyclohexyl(M.CL, 1.79, True, "CHLOROCYCLOHEXANE AXIAL"), None),
    "chlorocyclohexane-equatorial": (M.cyclohexyl(M.CL, 1.79, False, "CHLOROCYCLOHEXANE EQUATORIAL"), None),
    "cyclohexanol-axial": (M.cyclohexyl(M.O_SP3, 1.43, True, "CYCLOHEXANOL AXIAL"), None),
    "cyclohexanol-equatorial": (M.cyclohexyl(M.O_SP3, 1.43, False, "CYCLOHEXANOL EQUATORIAL"), None),
    "chloromethane": (M.substituted_methane(M.CL, 1.78, "CHLOROMETHANE"), None),
    "fluoromethane": (M.substituted_methane(M.F, 1.38, "FLUOROMETHANE"), None),
    "vinyl-chloride": (M.vinyl_chloride(), None),
    "acetonitrile": (M.acetonitrile(), None),
    "fluorobenzene": (M.fluorobenzene(), None),
}


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "decks")
    os.makedirs(here, exist_ok=True)
    for name, (m, driver) in DECKS.items():
        with open(os.path.join(here, name + ".kl"), "w") as f:
            f.write(m.deck(driver))


if __name__ == "__main__":
    main()
