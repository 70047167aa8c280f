#pragma once

// The foundation in one include: settings and session, code tables and time helpers, trade log.
#include "Clock.h"
#include "Codes.h"
#include "TradeLog.h"
#include "UserInfo.h"
