#!/bin/sh
# Never ends on its own (a minute is far past every test's --timeout).
exec sleep 60
