#pragma once

// Everything kestova offers a host and its modules.
#include <kestova/DescriptorOutputStream.h>
#include <kestova/Export.h>
#include <kestova/UTF16OutputStream.h>
#include <kestova/UTF16String.h>
#include <kestova/config/ThrowError.h>
#include <kestova/console/Command.h>
#include <kestova/console/CommandRegistry.h>
#include <kestova/debug/Contract.h>
#include <kestova/oUTF16StringStream.h>
#include <kestova/threads/RecursiveMutex.h>
#include <kestova/utility/SmallBlockAllocator.h>
#include <kestova/utility/StringConversion.h>
