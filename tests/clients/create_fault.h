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
    vexlor::sim::FaultSpec spec;
    spec.method = "POST";
    spec.path = path;
    spec.kind = kind;
    spec.status = status;
    spec.body = body;
    sim.InjectFault(spec);
  };
}

inline void Nothing() {}

}  // namespace create_fault
