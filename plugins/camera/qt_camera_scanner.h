#pragma once

#include "camera/camera_scanner.h"

// The system's first camera through Qt Multimedia. Frames arrive at the camera's rate; the page
// decides how many of them it decodes.
class QtCameraScanner : public CameraScanner {
public:
    CameraFrameSource *openSession(QObject *parent) override;
};
