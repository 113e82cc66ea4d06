#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "tessaron/model/icon.h"
#include "tessaron/model/size_range.h"

namespace tessaron {

// The icon of `icons` that best fits `range`, as a copy, or none:
//   1. the first SVG, whatever the range;
//   2. else the smallest icon whose width and height both lie in Perfect..Max;
//   3. else the largest icon whose width and height both lie in Min..Perfect.
// Bounds are included; "smallest" and "largest" follow sortIcons (size, then fewer bytes, then
// URL). `icons` is the caller's list of accepted icons (IconFinder::Icons()); it is taken by
// value and sorted as a copy. Thread-safe.
std::optional<Icon> IconInSizeRange(std::vector<Icon> icons, SizeRange range);

// The same choice among icons held elsewhere, without copying them: the chosen element of
// `icons`, or null.
const Icon* bestIconInSizeRange(std::vector<const Icon*> icons, SizeRange range);

// The icons of `icons` that a ready-made image of P x P pixels (P = range.Perfect) is made
// from, best first, so that a caller whose render of one fails goes on with the next:
//   1. every SVG, in list order, rendered at P;
//   2. then the raster icons whose shorter side is at least P, of any size, smallest first: the
//      least scaling down (MAX_ICON_SIZE bounds the requested P, not the sources);
//   3. then those whose shorter side lies in range.Min..P-1, largest first, to be scaled up.
// "Smallest" and "largest" go by the shorter side, then by sortIcons (size, fewer bytes, URL).
// Icons outside both bands are left out. Points into `icons`' elements. Thread-safe.
std::vector<const Icon*> readySources(std::vector<const Icon*> icons, SizeRange range);

// The main colour of a site's icons, or none. Only one icon is looked at, as the formats table
// (tessaron/model/formats.h) says: the first of a source format ("gif", "jpg", "png") in list
// order, else the first of a fallback format ("ico"); SVG and BMP icons never count. Icons of an
// opt-in format ("webp", "avif", sources) count only when `optedIn` names their format exactly:
// a caller that never asked for them gets the colour the other icons give. None when there is no
// such icon, when its bytes do not decode (an image over the decoders' pixel bound included), or
// when the colour finder gives none. Alpha is always 0: use R, G and B only. Decodes at most one
// image. Thread-safe.
std::optional<platform::image::Rgba> MainColorForIcons(
    const std::vector<Icon>& icons, const std::vector<std::string>& optedIn = {});

}  // namespace tessaron
