/*
 * Swaps OpenCV's thread count on construction and restores it on destruction.
 */
#include "opencvthreads.h"

#include <opencv2/core/utility.hpp>

ScopedOpenCvThreads::ScopedOpenCvThreads(int threads)
{
    if (threads < 1)
        return;
    // Read before the set below, which overwrites the old count.
    previous = cv::getNumThreads();
    cv::setNumThreads(threads);
}

ScopedOpenCvThreads::~ScopedOpenCvThreads()
{
    if (previous >= 0)
        cv::setNumThreads(previous);
}
