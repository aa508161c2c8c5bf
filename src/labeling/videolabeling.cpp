#include "videolabeling.h"

VideoLabeling::VideoLabeling(QWidget *window) : VideoSequence(nullptr), mainWindow(window) {}
