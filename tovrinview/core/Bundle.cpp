#include "ByteReader.h"
