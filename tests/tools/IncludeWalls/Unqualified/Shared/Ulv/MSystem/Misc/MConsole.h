// A console header, found by the check under its folder.
