// The world objects that carry an RPG object into the world.
//
// CWObject_RPG: a physical object with an RPG object ("RPGOBJECT") and a dialogue
// ("DIALOGUE"). It speaks lines of its dialogue, answers being used by a player, and
// is the base of the game's character classes. Its dialogue state travels in three
// replicated data words so that clients can show the current line as a subtitle.
//
// CWObject_Model_RPG: a model object that runs an RPG object every tick and lets it
// answer messages, so that an RPG object can act in the world without a character.
//
// Both save their RPG object with the world, after their parent's record.
#ifndef WOBJ_RPG_H
#define WOBJ_RPG_H

#include "WObj_Sys/WObj_Physical.h"
#include "Wrpg/WRPGCore.h"

class CDialogueItem;
class CNetMsg;

enum
{
	OBJMSG_RPG_STARTDIALOGUE = 0x100C, // param0 the dialogue id; answers 1 when the line exists
	OBJMSG_RPG_USE = 0x2000,           // m_pParam0 the use record, the sender the user
	OBJMSG_RPG_TALK = 0x2006,          // to the user: param0 the dialogue resource index
	OBJMSG_RPG_GETRPGOBJECT = 0x2007,  // answers the RPG object's address
	OBJMSG_RPG_GETSUBTITLE = 0x13B,    // client: answers the dialogue line to show; m_pParam0 a float for its age
	NETMSG_RPG_DROPPED = 0x23,         // client net messages of this type are dropped
};

// The record a use hands over: four words, the fourth the user's distance.
struct CRPG_UseRecord
{
	int32 m_lWords[3];
	fp32 m_Distance;
};

// ---------------------------------------------------------------------------------
class CWObject_RPG : public CWObject_Physical
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		// Data words of the dialogue state.
		DATA_DIALOGUE = 5,        // the dialogue resource's map index, 0 for none
		DATA_DIALOGUE_ID = 6,     // the current line
		DATA_DIALOGUE_START = 7,  // the server tick the line started at

		// A use from this far or farther starts no talk.
		USE_RANGE = 128,
	};

	spCRPG_Object m_spRPGObject; // may be null

	CWObject_RPG();

	// The physical record, then the RPG object's record (an empty record when there is
	// none). A bad RPG record throws and keeps the current RPG object.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	// "RPGOBJECT" creates the RPG object, "DIALOGUE" includes the dialogue and keeps its
	// index; every other key to the physical object.
	void OnEvalKey(const CRegistry* _pKey) override;
	// 0x100C StartDialogue, 0x2000 OnUsed, 0x2007 the RPG object; the rest to the parent.
	mint OnMessage(const CWObject_Message& _Msg) override;

	// Plays the sound at the object's position.
	virtual void RPG_PlaySpeech(int _iSound);
	// A use by _iUser: a player within USE_RANGE is invited to talk when the object has
	// a dialogue. _pRecord may be null (nothing is sent). Answers 1.
	virtual int OnUsed(const CRPG_UseRecord* _pRecord, int _iUser);
	// "Undefined RPG-Object"; characters say more.
	virtual void RPG_GetMouseOverIdentification(CStr& _Text);

	// Starts line _iDialogue: its speech plays, and a line with text becomes the current
	// one. False, with a console line, when the object has no dialogue or no such line.
	bool StartDialogue(int _iDialogue);
	// The line _iDialogue of the object's dialogue, or null.
	static CDialogueItem* GetDialogueEntry(CWObject_CoreData* _pObj, CMapData* _pMapData, int _iDialogue);
	// The dialogue resource index of _pName (registered, its sounds included), 0 when
	// there is none.
	static int IncludeDialogue(const char* _pName, CMapData* _pMapData);

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	// 0x13B: the current line when it is still shown as a subtitle, else null; other
	// messages to the default handler.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
};

// ---------------------------------------------------------------------------------
class CWObject_Model_RPG : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	spCRPG_Object m_spRPGObject;

	// CWObject's record, then the RPG object's (as CWObject_RPG).
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	// "BSPMODELINDEX" (a world model as model and physics; "Failed to acquire
	// world-model." when the world has none), "RPGOBJECT"; the rest to the model.
	void OnEvalKey(const CRegistry* _pKey) override;
	// Without an RPG object the object removes itself.
	void OnFinishEvalKeys() override;
	// The RPG object answers first; 0 goes on to the model.
	mint OnMessage(const CWObject_Message& _Msg) override;
	// The RPG object's OnProcess (no root, the world matrix, the object index), nothing
	// else.
	void OnRefresh() override;
};

#endif
