// The environment the checker gets from its systemd service unit, as
// kestron-doctor reads it to judge what the batches will find.
#ifndef KESTRON_TOOLS_DOCTOR_SERVICE_UNIT_H_
#define KESTRON_TOOLS_DOCTOR_SERVICE_UNIT_H_

#include <optional>
#include <string>

#include "tools/doctor/context.h"

namespace kestron::doctor {

// Reads into ctx.unit and ctx.unitEnvironment the environment that the
// service unit gives the checker: the Environment= lines of
// kestron@.service (KESTRON_SERVICE_UNIT, or else the installed one) and of
// its drop-ins (UNIT.d/*.conf and
// /etc/systemd/system/kestron@.service.d/*.conf, in the order of their
// names).
void ReadCheckerEnvironment(Context& ctx);

// A variable of the checker's environment: the unit's, else the doctor's.
std::optional<std::string> CheckerVariable(Context& ctx, const std::string& name);

// Where CheckerVariable(ctx, name) comes from.
std::string FromWhere(const Context& ctx, const std::string& name);

}  // namespace kestron::doctor

#endif  // KESTRON_TOOLS_DOCTOR_SERVICE_UNIT_H_
