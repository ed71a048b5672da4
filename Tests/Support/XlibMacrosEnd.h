// Included last by a test file that includes Xlib: its macros end with the file, since test
// programs are compiled several files to a unit. Deliberately without an include guard.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
#undef Above
#undef Below
#undef Expose
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef CurrentTime
