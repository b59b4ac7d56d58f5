// A world object of the tests that records every object message it receives, with
// the texts the pointer parameters carry, so that the messages triggers and relays
// send can be read back. It can stand as the game object ("__GAMECONTROL__"), as a
// target of impulses, as something in the way of a teleport (optionally stepping
// aside) and as a child that destroys itself.
#ifndef MESSAGERECORDER_H
#define MESSAGERECORDER_H

#include "SystemObjectsSupport.h"

#include <string>
#include <vector>

class CWObject_MsgRecorder : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	class CReceived
	{
	public:
		int m_iObj = 0;
		int m_Msg = 0;
		int m_Param0 = 0;
		int m_Param1 = 0;
		int m_iSender = 0;
		bool m_bText0 = false; // m_pParam0 was set
		std::string m_Text0;
		bool m_bText1 = false;
		std::string m_Text1;
	};
	static std::vector<CReceived> ms_lReceived;
	// The object that destroys itself when it receives an impulse (0: none).
	static int ms_iSuicide;
	// The object that steps 1000 units aside when it is in a teleport's way.
	static int ms_iStepAside;

	mint OnMessage(const CWObject_Message& _Msg) override;

	// The messages of one id, in the order received.
	static std::vector<CReceived> Of(int _Msg);
};

namespace NSysTest
{
// A recorder at _Pos named _pName (translated as keys are; null for none); its index.
int Recorder(CWorld_ServerCore* _pServer, const char* _pName, const CVec3Dfp32& _Pos);
// Gives the object a box of half-size 8 with those object and intersection flags.
void GiveBox(CWorld_ServerCore* _pServer, int _iObj, int _ObjectFlags, int _IntersectFlags);
} // namespace NSysTest

#endif
