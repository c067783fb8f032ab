// The whole geometry kernel in one include: coordinates and errors, points and boxes,
// arcs, contours and polygons, shapes, paths, transforms and the self-intersection sweep.
#pragma once

#include "kv-geom/arc.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/point.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-geom/selfcross.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/transform.hpp"
#include "kv-geom/units.hpp"
