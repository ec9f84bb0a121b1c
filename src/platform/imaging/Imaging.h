#pragma once
// The imaging layer in one include: sessions, loading, file questions, lossless rotation, colour profiles,
// drawing and display windows, the clock and debug output.
#include "platform/imaging/DisplayWindow.h"
#include "platform/imaging/ImageDrawing.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImagingDebug.h"
#include "platform/imaging/ImagingSession.h"
