// The head scene: mesh store and model reader, face normals, the triangle
// rasterizer and the rotating, flat-shaded head.
#pragma once

void RunHeadScene();
