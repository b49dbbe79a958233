// The desktop's time service: systemd's timedate1 on the system bus, asked whether it keeps the
// clock synchronised (NTPSynchronized) and asked to set the clock (SetTime).
#pragma once
#include "platform/TimeService.h"

namespace plat::desktop {

// The calls that the platform's time service uses while the desktop runs.
const TimeServiceImpl& DesktopTimeService();

}  // namespace plat::desktop
