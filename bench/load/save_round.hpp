#pragma once
// One save round as the load generator sends it, and the plan text the server
// must have written for it.

#include <cstdint>
#include <string>

namespace loadgen {

// The seven messages of round `round` of plan `name`, each a masked text
// frame, then a ping carrying the round number: its pong says the server
// has taken the whole round, since a channel reads its frames in order.
std::string saveRoundFrames(const std::string& name, std::uint64_t round);

std::string pingPayload(std::uint64_t round);

// The plan file that round must leave.
std::string savedPlanText(std::uint64_t round);

}  // namespace loadgen
