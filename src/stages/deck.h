#pragma once
// The cards of a job that stage 1 reads itself, in deck order. Every read
// goes through the record formatter; every value that would index a table
// is checked against the table's capacity first, and a deck that breaks a
// capacity is refused with a message naming the file and the card.
#include "model/state.h"
#include "stages/stages.h"

namespace korvel {

// Header card. Returns false at the end of the deck. Echoes the card to
// the console.
bool readHeader(State& st, JobCards& job);
void readOptions(State& st, JobCards& job);
// Resets symbols and masses from the atom-type table, then applies the
// job's label cards.
void readLabels(State& st, const JobCards& job);
void readCharges(State& st);
void readConnected(State& st, const JobCards& job);
void readAttached(State& st, const JobCards& job);
void readCoordinates(State& st, const JobCards& job);
// Symmetry card of pair j. Returns false when an atom number is below 1
// (the caller prints the data-error message and ends the run); an atom
// number above the job's atom count is refused naming the card.
bool readSymmetry(State& st, int j);
// Count card and restriction cards; all flags are cleared first.
void readRestrictions(State& st);
// Constants card (when iconst is non-zero), then the defaults that apply
// whether or not the card is present. A card that announces torsional
// constant cards for a molecule without torsions is refused.
void readConstants(State& st, JobCards& job);
void readDriver(State& st);

}  // namespace korvel
