// The message window of the game's world client, as the game objects reach it. The
// game client shows use and examine texts in one small window; the player
// character's status bar hands it the use information it holds. The game objects
// find the window by a cast of the world client they are given: a world client that
// offers no such window (a plain engine client, the server's mirrors) shows nothing.
#ifndef WCLIENT_MESSAGEWINDOW_H
#define WCLIENT_MESSAGEWINDOW_H

#include "MRTC_Str.h"

class IWClient_MessageWindow
{
public:
	// OpenMessageWindow flags.
	enum
	{
		MSGWND_CLOSE = 0x40,      // close the window (as an empty text)
		MSGWND_EXAMINE = 0x80,    // an examine text; otherwise a use text
		MSGWND_NOTUSABLE = 0x100, // the use text cannot be acted on
	};

	virtual ~IWClient_MessageWindow() {}

	// Shows _Text with the flags; the same text shown again changes nothing. An empty
	// text or MSGWND_CLOSE closes the window at once unless a timeout is pending.
	// _Seconds above 0 closes it after that much game time; 0 keeps it open.
	virtual void OpenMessageWindow(const CStr& _Text, int _Flags, fp32 _Seconds) = 0;
};

#endif
