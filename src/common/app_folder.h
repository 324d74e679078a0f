/* The name of the program's own folder under the user's configuration and
 * state folders. */
#pragma once

constexpr char APP_CONFIG_FOLDER[] = "quorvelline-qelt";
