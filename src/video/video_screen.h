// The render texture and the material of a video that screens in the world
// show: the video list's texture and material services. The texture is a
// record and a resource row made on the caller's thread (the main thread,
// while the render thread owns the device); the video makes its device
// object on the render thread when it first draws a frame into it, at the
// video's own size. The material ("RenderVideoScreen") shows that texture
// on the screen's surface as the screen's own light.
//
// Threading: the services run on the thread that acquires videos; the
// device object is made and drawn into on the thread that owns the device.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "platform/video/video_instance_list.h"

namespace Yx {

class Texture;

// The video's render texture, bound to a new texture resource row and held
// there: answers the reference (the null reference without a graphics
// manager or resource system) and the record in texture.
uint32_t CreateVideoScreenTexture(const Name& videoName, void** texture);
// A "RenderVideoScreen" material on a new resource row, held there, whose
// diffuse slot shows textureRef; the null reference when none can be made.
uint32_t CreateVideoScreenMaterial(const Name& videoName, uint32_t textureRef);
// services with the two above filled in.
VideoListServices WithVideoScreenServices(VideoListServices services);

// On the thread that owns the device: makes target's device object at
// width x height when it has none yet (a screen's texture). False when it
// cannot be made.
bool MakeVideoTargetObject(Texture& target, uint32_t width, uint32_t height);

}  // namespace Yx
