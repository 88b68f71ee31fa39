#pragma once

// The break presentation record moves from the application layer to the domain models;
// take it from wherever it lives.
#if __has_include("domain/models/desktop_break_presentation.h")
#include "domain/models/desktop_break_presentation.h"
#else
#include "application/desktop_break_presentation.h"
#endif
