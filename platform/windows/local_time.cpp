/*
 * Copies one GetLocalTime result across unchanged, since its months already start at 1.
 */
#include <windows.h>

#include "platform/platform.h"

LocalTime query_local_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTime{
      now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
  };
}
