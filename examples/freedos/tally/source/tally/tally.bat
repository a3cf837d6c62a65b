@ECHO OFF
REM Tally: counts the lines of a text file.
IF "%1"=="" GOTO usage
FIND /C /V "" %1
GOTO end
:usage
ECHO Usage: TALLY file
:end
