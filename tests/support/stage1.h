#pragma once
// Stage 1 of a deck's first job run in process with the shipped databases
// (the working directory is params/ while it runs, and is restored after
// it, also when stage 1 throws).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/state.h"

namespace korvel::testing {

// deck: the cards. before: called on the connected state before stage 1
// (to connect further units); after: called in params/ when stage 1 asks
// for a minimization (link 2), and may change the link (the driver's first
// point). Returns the state, or null when the working directory cannot be
// changed; link is what stage 1 (or after) left.
std::unique_ptr<State> runStage1(const std::string& deck, int32_t& link,
                                 const std::function<void(State&)>& before = {},
                                 const std::function<void(State&, int32_t&)>& after = {});

}  // namespace korvel::testing
