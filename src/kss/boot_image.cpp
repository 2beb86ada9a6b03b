#include "kss/boot_image.h"

// Placeholder until the assembled table lands.
const unsigned char kBootImageBytes[kBootImageSize] = {'M', 'B', 'M', '0'};
