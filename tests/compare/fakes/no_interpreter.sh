# a script without its #! line
echo hello
