/* The documents open in every running instance of the program, of any user
 * (a torn-off tab is a process of its own): each open document holds its
 * file with a shared lock (flock) for as long as it is open, so that whoever
 * can open the file can tell, with an exclusive lock that does not wait,
 * whether a document holds it. The lock goes with the process that held it. */
#pragma once

/* Holds the file at path as open in this process. Answers the hold's
 * handle, or -1 when the file could not be opened or locked (the document is
 * then known to this process only). */
int open_docs_add(const char *path);
/* Lets go of the hold of handle (a handle of -1 is ignored). */
void open_docs_remove(int handle);
/* Whether the file at path is open as a document in an instance of the
 * program, this one included. */
bool open_docs_hold(const char *path);
/* The same for the file open on fd (a descriptor of its own, which takes and
 * lets go of the lock it tests with). */
bool open_docs_hold_fd(int fd);
