// The objects a level designer places to route scripted messages: the message branch
// (an impulse number picks one scripted message), the message pipe (each message goes
// on to one of several targets, in turn or at random, skipping blocked ones), the
// message relay (each message goes on to every target) and the input mapper (it takes
// a player character's buttons and turns presses into scripted messages).
//
// None of them has a model, a client side or work per tick. Keys come from maps: any
// value is taken, and numbers that could not be used are refused with a console
// warning. Server main thread only.
#ifndef WOBJ_MESSAGELOGIC_H
#define WOBJ_MESSAGELOGIC_H

#include "WObjects/WObj_SimpleMessage.h"
#include "WObjects/WObj_System.h"

#include <vector>

enum
{
	OBJMSG_MESSAGEPIPE_SETSTATE = 0x5000, // to a pipe: low byte of param0 blocks (non-zero) the sender
};

class CWObject_MessageBranch : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		MAXIMPULSE = 1024, // the highest impulse number a key may fill
	};
	std::vector<CWO_SimpleMessage> m_lMessages; // by impulse number; entry 0 never filled

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_MessagePipe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		TYPE_SEQUENTIAL = 0,
		TYPE_RANDOM = 1,
	};
	int32 m_Type;
	std::vector<CStr> m_lTargetNames; // translated
	std::vector<int16> m_liTargets;   // filled at spawn
	std::vector<uint8> m_lbBlocked;   // one per target
	int32 m_Cursor;

	CWObject_MessagePipe();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);

	// The target the next message goes to, -1 when every target is blocked.
	int ChooseTarget();
};

class CWObject_Message_Relay : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	std::vector<CStr> m_lTargetNames;
	std::vector<int16> m_liTargets; // -1 where no object has the name

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_InputMapper : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		FLAGS_ONCE = 0x1,
		NUMBUTTONS = 8,
	};
	int32 m_iPlayer;
	int32 m_Flags;
	uint8 m_bPaused;
	std::vector<CWO_SimpleMessage> m_lStartMessages;
	std::vector<CWO_SimpleMessage> m_lCloseMessages;
	std::vector<CWO_SimpleMessage> m_llButtonMessages[NUMBUTTONS];

	CWObject_InputMapper();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);

	// The player character nearest to object _iRef; 0 when there is none.
	int FindNearestPlayer(int _iRef);
	// The button a mask of button bits chooses, -1 for none.
	static int ButtonOf(int _Mask);

protected:
	void Start(int _iRef);
	void Close();
	void Send(const std::vector<CWO_SimpleMessage>& _lMessages);
};

#endif
