/*
 * Gives CameraScanner its service slot and compiles CameraFrameSource's meta-object code.
 */
#include "camera/camera_scanner.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(CameraScanner)

#include "moc_camera_scanner.cpp"
