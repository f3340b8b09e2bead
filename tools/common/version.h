#pragma once
// The version every tool prints for --version; the tools and the deck
// layout they write change together, so they share one number.
namespace korvel::tools {

inline constexpr const char* kVersion = "0.1.0";

}  // namespace korvel::tools
