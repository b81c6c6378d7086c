// The tables of create outcomes arrange the exchange's side of each case: a fault on the
// next create, or nothing.
#pragma once

#include <functional>
#include <string>

#include "sim/sim_client.h"

namespace create_fault {

// Answers the next POST to `path` with the fault `kind` ("status": `status` and `body`;
// "drop_after": placed, then no answer).
inline std::function<void()> OnNextCreate(const vexlor::sim::SimServer& sim, const std::string& path,
                                          const std::string& kind, int status = 0, const std::string& body = "") {
  return [&sim, path, kind, status, body] {
    vexlor::sim::FaultSpec fault;
    fault.method = "POST";
    fault.path = path;
    fault.kind = kind;
    fault.status = status;
    fault.body = body;
    sim.InjectFault(fault);
  };
}

inline void Nothing() {}

}  // namespace create_fault
