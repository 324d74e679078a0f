/* The documents open in every running instance of the program for this user
 * (a torn-off tab is a process of its own). Each process keeps one entry per
 * open document in the program's folder of the user's runtime folder: a
 * small file naming the document's file, locked for as long as the document
 * is open. An entry that no process holds locked any more (its process
 * ended) counts for nothing, and whoever finds it removes it. */
#pragma once

/* Enters the file at path as open in this process. Answers the entry's
 * handle, or -1 when no entry could be written (the document is then known
 * to this process only). */
int open_docs_add(const char *path);
/* Removes the entry of handle (a handle of -1 is ignored). */
void open_docs_remove(int handle);
/* Whether the file at path is open as a document in an instance of the
 * program, this one included: the file a live entry was made for (its
 * device and inode), or the file its path names now. */
bool open_docs_hold(const char *path);
