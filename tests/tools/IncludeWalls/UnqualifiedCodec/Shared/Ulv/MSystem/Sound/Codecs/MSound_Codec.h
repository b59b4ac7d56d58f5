// A codec header of a sub-folder.
