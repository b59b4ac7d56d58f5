// CWC_Player: the player record that the world client and the world server share. It
// holds the player's flags and name, the queue of control commands the player's client
// has sent, the control frame fed to the player's object in the current tick, the id
// of the last command that object processed and the command time carried into the
// next tick. The server's player class derives from it.
//
// Wire forms, little-endian:
//   full:  flags (int16), name length n (uint8, 0..63), n name bytes;
//   delta: bits (uint8: 1 = flags follow, 8 = name follows), the flags when bit 1, the
//          name's length and bytes when bit 8.
// The readers take a peer's bytes: every length is checked before it is used, and a
// refused or short record throws CCException and leaves this record as it was.
#ifndef WCLIENT_PLAYER_H
#define WCLIENT_PLAYER_H

#include "WControlFrame.h"

#include "MRTC_Str.h"

class CWC_Player : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		NAME_MAXLEN = 63,     // characters of a name
		CMDQUEUE_LEN = 240,   // command slots of the queue a clear makes
		LASTCMD_NONE = 0x7FFF, // the last command id when no command was processed

		DELTA_FLAGS = 1, // delta bit: the flags follow
		DELTA_NAME = 8,  // delta bit: the name follows
	};

	int16 m_Flags;                // 0 means an empty record
	CStr m_Name;                  // at most NAME_MAXLEN characters (SetName cuts)
	TPtr<CCmdQueue> m_spCmdQueue; // never null after construction
	CControlFrame m_ControlFrame; // the commands fed to the player's object this tick
	int32 m_LastCmdID;            // LASTCMD_NONE = none
	int32 m_TimeCarry;            // whole milliseconds carried into the next tick

	// A cleared record (see Clear).
	CWC_Player();

	// Flags 0, a new command queue of CMDQUEUE_LEN commands, time carry 0, last command
	// id LASTCMD_NONE. The name and the control frame stay. Out of memory throws the
	// memory exception of "Clear" with the record unchanged.
	virtual void Clear();
	// Flags and name of _Other and a new command queue; nothing else changes.
	virtual void Copy(const CWC_Player& _Other);

	// Appends the full form. False, with the message unchanged, when it does not fit.
	bool AddToPacket(CNetMsg& _Msg) const;
	// Reads the full form at _Pos, which advances past it. A name length of 64 or more
	// throws "Invalid packet." from "GetFromPacket"; a record running past the message
	// throws the message's read error. On a throw nothing changes.
	void GetFromPacket(const CNetMsg& _Msg, int& _Pos);

	// Appends this record's difference from _Ref: the flags when they differ, the name
	// when this record's flags are not 0 and the names differ. False, with the message
	// unchanged, when it does not fit.
	bool DeltaAddToPacket(CNetMsg& _Msg, const CWC_Player& _Ref) const;
	// Applies a difference read at _Pos, which advances past it; a record whose flags
	// are 0 afterwards is cleared (Clear). A name length above 63 throws "Invalid
	// packet." from "DeltaGetFromPacket"; a record running past the message throws the
	// message's read error. On a throw nothing changes.
	void DeltaGetFromPacket(const CNetMsg& _Msg, int& _Pos);

	// Equal flags, and either both flags 0 or equal names (letter case counts).
	bool Equal(const CWC_Player& _Other) const;
	// Stores the name; a text of 64 characters or more keeps its first 63.
	void SetName(const CStr& _Name);
	// "(%.24s), Flags %.4d" of name and flags.
	virtual CStr GetDesc() const;

protected:
	// The name as it goes on the wire: 8-bit, at most NAME_MAXLEN characters.
	CStr WireName() const;
	// Reads a name length and the name at _Pos; a length above NAME_MAXLEN throws
	// "Invalid packet." from _pFunction.
	CStr ReadName(const CNetMsg& _Msg, int& _Pos, const char* _pFunction) const;
};

typedef TPtr<CWC_Player> spCWC_Player;

#endif
