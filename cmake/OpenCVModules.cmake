# The OpenCV modules the robust tracker uses, found from Debian's per-module -dev packages
# (libopencv-{core,imgproc,video,calib3d}-dev) without the whole of libopencv-dev, whose CMake
# package file would pull every module in. Defines the target Movarin::OpenCV.
find_path(MOVARIN_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(_movarin_opencv_libraries)
foreach(_module core imgproc video calib3d)
    find_library(MOVARIN_OPENCV_${_module}_LIBRARY NAMES opencv_${_module} REQUIRED)
    list(APPEND _movarin_opencv_libraries ${MOVARIN_OPENCV_${_module}_LIBRARY})
endforeach()
add_library(Movarin::OpenCV INTERFACE IMPORTED GLOBAL)
set_target_properties(Movarin::OpenCV PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MOVARIN_OPENCV_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${_movarin_opencv_libraries}")
