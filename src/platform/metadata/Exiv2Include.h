#pragma once
// Exiv2 0.27's headers still use std::auto_ptr; keep its deprecation warnings out of our build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#ifdef EXV_ENABLE_VIDEO
// asfvideo.hpp names an internal type whose header is not installed.
namespace Exiv2::Internal {
struct TagVocabulary;
}
#include <exiv2/asfvideo.hpp>       // Exiv2::ImageType::asf
#include <exiv2/matroskavideo.hpp>  // Exiv2::ImageType::mkv
#include <exiv2/quicktimevideo.hpp> // Exiv2::ImageType::qtime
#include <exiv2/riffvideo.hpp>      // Exiv2::ImageType::riff
#endif
#pragma GCC diagnostic pop
