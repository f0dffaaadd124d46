#!/bin/sh
# Runs the host as WebDriver's browser and writes its exit status where the test can read it.
status_file=$1
shift
"$@"
echo $? > "$status_file"
