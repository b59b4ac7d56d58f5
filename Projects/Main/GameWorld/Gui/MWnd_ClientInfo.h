// CMWnd_ClientInfo: the second base of the game's in-game windows, through which a
// window reaches the game client that hosts it.
//
// The client links a window it opens: it sets the value to 0 and the client pointer to
// itself, then calls OnClientLinked and OnClientReady (both empty here). The pointer is
// not owned and stays null until the window is linked; a window must not use it after
// the client is gone (the client releases its windows before it goes). The use marker
// is written by the client for its message window (1 while the shown use text can be
// used) and read by the window class. Main thread only.
#ifndef MWND_CLIENTINFO_H
#define MWND_CLIENTINFO_H

#include "MRTC_Types.h"

class CWClient_Quorvel;

class CMWnd_ClientInfo
{
public:
	int32 m_Value = 0;                       // set to 0 when linked; no reader here
	CWClient_Quorvel* m_pClient = nullptr;   // the hosting client, not owned
	uint8 m_UseMarker = 0;                   // the message window's use marker

	virtual ~CMWnd_ClientInfo() = default;

	// Called after the link has been made (second).
	virtual void OnClientReady() {}
	// Called right after the value and the client pointer were set (first).
	virtual void OnClientLinked() {}
	// Kept for the window classes; nothing calls it.
	virtual void OnClientReserved() {}
};

#endif
