// CAI_ControlHandler: turns the requests that the AI's twelve devices hold after a
// tick into the character's control frame, the same packed control commands a
// player's client sends, plus one command of control-state bits. The character
// processes the frame exactly as a player's.
//
// A member of CAI_Core, bound to it (the owner is not owned). The frame is rebuilt by
// every BuildControlFrame and read by the character in the same tick. Main thread
// only.
#ifndef AI_CONTROLHANDLER_H
#define AI_CONTROLHANDLER_H

#include "WControlFrame.h"

#include "MMath.h"

class CAI_Core;

class CAI_ControlHandler
{
public:
	enum
	{
		// Every command covers one millisecond.
		CMD_DURATION = 1,
		// Command codes of the weapon and item channels.
		CMD_WEAPON_USE = 50,
		CMD_WEAPON_ALT = 51,
		CMD_WEAPON_SELECT = 73,
		CMD_ITEM_USE = 53,
		CMD_ITEM_ALT = 54,
		// The character's message that sets its fight target (param0 object index).
		OBJMSG_CHAR_SETTARGET = 0x105E,
		// Control mode in which the character's animation drives it: the control-mode
		// channel makes no commands then.
		CONTROLMODE_ANIMATION = 3,
	};

	CAI_Core* m_pAI = nullptr;   // not owned
	CControlFrame m_Frame;
	uint8 m_ControlMode = 0;     // the character's AI_GetControlMode when the build began
	uint8 m_HighestMoveMode = 0; // the largest move mode the channels reported
	uint8 m_bFull = 0;           // a command was refused: the rest of the build is dropped

	void SetOwner(CAI_Core* _pAI) { m_pAI = _pAI; }

	// The control frame of this tick, or null when the owner is not a valid AI with a
	// living character (nothing is then sent or changed). The highest move mode goes to
	// the character's AI_SetControlHint.
	CControlFrame* BuildControlFrame();
	// Appends the commands of one channel's request to _Frame and raises _MoveMode to
	// the move mode the request carries (left alone otherwise). False when a command
	// did not fit (the frame would pass 244 bytes) or an earlier one of this build was
	// refused: nothing more is appended until the next build.
	bool AddCommand(int _Channel, int _Flags, const CVec3Dfp32& _Vec, CControlFrame& _Frame, int& _MoveMode);
	// The control-state bits of one channel's request (0 for channels without any).
	int32 GetStateBits(int _Channel, int _Flags, int _Value);

private:
	bool Append(const CCmd& _Cmd, CControlFrame& _Frame);
	bool IsCharacterBusy();
	void SendToOwnCharacter(int _Msg, int _Param0);
};

#endif
