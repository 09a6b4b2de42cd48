#pragma once

// Everything: what a test file needs (<Teluv/Client.h>) and what the host uses
// (<Teluv/Host.h>). A test file that uses nothing of the host's side compiles faster with
// <Teluv/Client.h> alone.
#include <Teluv/Client.h>
#include <Teluv/Host.h>
