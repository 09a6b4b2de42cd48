#pragma once

// Everything TeluvFoundation offers.
#include <TeluvFoundation/AddressRange.h>
#include <TeluvFoundation/Export.h>
#include <TeluvFoundation/StdConstString.h>
