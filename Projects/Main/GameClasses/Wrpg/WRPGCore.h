// CRPG_Object: the role-playing object of the game. A reference-counted object without
// world presence that describes a character's statistics, an inventory, an item, a
// weapon or a spell. Each is built from a named template of the server registry's
// "RPGTEMPLATES" (or, when a class "CRPG_Object_" + name exists, from the class
// alone), can own child objects, carries attribute pairs and free texts, is processed
// by the world object that holds it, answers world-object messages on its behalf, and
// travels in the world save stream. Every other role-playing class derives from it
// and is registered as "CRPG_Object_" followed by its suffix.
//
// Everything here runs on the world server's thread, inside ticks or world loading.
#ifndef WRPGCORE_H
#define WRPGCORE_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Misc/MRegistry.h"
#include "Mrtc.h"

class CCFile;
class CCollisionInfo;
class CMapData;
class CWObject_Message;
class CWorld_Server;
class CWO_DamageDesc;
class CWO_ShockwaveDesc;
class CRPG_Object;

typedef TPtr<CRPG_Object> spCRPG_Object;

// One attribute: current value, then maximum. Attribute 0 is health and 1 mana where
// a subclass fills them.
class CRPG_Attrib
{
public:
	fp32 m_Value;
	fp32 m_Max;
	CRPG_Attrib() : m_Value(0.0f), m_Max(0.0f) {}
	CRPG_Attrib(fp32 _Value, fp32 _Max) : m_Value(_Value), m_Max(_Max) {}
};

// ---------------------------------------------------------------------------------
// CSpawnParams: the creation record weapons, spells and projectiles hand to the world
// server's object creation as first creation argument. An in-process record: the
// pointers are full pointers, borrowed for the length of the creation.
// ---------------------------------------------------------------------------------
class CSpawnParams
{
public:
	int32 m_iCreator;                    // owner object index; nonzero: the new object's owner
	CRPG_Object* m_pRPGCreator;          // the creating RPG character
	CRPG_Object* m_pRPGCreatorItem;      // the creating weapon or arrow
	CCollisionInfo* m_pCollisionInfo;    // a collision to attach to at spawn
	fp32 m_Speed;                        // read as m_SpeedMode says
	int32 m_SpeedMode;                   // 1 the speed, 2 a fraction of min..max, else keep the keyed speed
	const CWO_ShockwaveDesc* m_pShockwave; // offered by the creator
	const CWO_DamageDesc* m_pDamage;     // added by the creator
	const char* m_pDamageEffect;         // a damage-effect class name, or null
	int32 m_Reserved;                    // no sender sets it
	int32 m_iTarget;                     // target object index, -1 for none
	int16 m_liExcludeObjects[2];         // objects an explosion's shockwave leaves out, 0 = none

	CSpawnParams() { Clear(); }
	// Every field zero (null pointers, target 0).
	void Clear();
};

// ---------------------------------------------------------------------------------
// The template cache a game server keeps (evaluated RPG templates by name, each
// carrying the precache level it was included at in its own integer value) with the
// server's forced-include flag of precaching. A world server that derives from it is
// asked before a template is evaluated; one that does not takes the uncached road.
// ---------------------------------------------------------------------------------
class CRPG_TemplateCache
{
public:
	// Set while a forced include runs on this server; saved and restored by each caller.
	bool m_bRPGForcedInclude = false;

	virtual ~CRPG_TemplateCache() {}
	// The cached template whose node name equals _pName ignoring case, or null.
	virtual CRegistry* FindTemplate(const char* _pName) = 0;
	// Appends the template (the cache holds a reference).
	virtual void AddTemplate(spCRegistry _spTemplate) = 0;
};

// ---------------------------------------------------------------------------------
class CRPG_Object : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		// Templates nested deeper than this (a template that names itself as a child,
		// or a cycle of templates) stop creation and precache with a warning; saved
		// records nested deeper are refused.
		MAX_NESTING = 64,
	};

	CStr m_Name;                         // the template or class name it was created under
	CWorld_Server* m_pWServer;           // not owned
	void* m_pContext;                    // handed unchanged to children made from keys; not owned
	TList_Vector<spCRPG_Object> m_lspChildren;
	TList_Vector<CRPG_Attrib> m_lAttribs;
	TList_Vector<CStr> m_lStrings;

	CRPG_Object();
	~CRPG_Object();

	// ---- Virtual operations, in slot order ----
	// Called on a fresh duplicate with the object it was copied from.
	virtual void OnDuplicate(const CRPG_Object* _pSource);
	// CreateObject with the same arguments.
	virtual spCRPG_Object CreateRPGObject(const char* _pName, CWorld_Server* _pWServer, void* _pContext);
	// Precaches what the template keys name; the base does nothing.
	virtual void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer);
	// Clears the context.
	virtual void OnCreate();
	// "RPG_CHILD" followed by anything creates a child from the key; true when consumed.
	virtual bool OnEvalKey(const CRegistry* _pKey);
	virtual void OnFinishEvalKeys();
	virtual void OnReservedHook(int _Param);
	// A copy of the name, or an empty text when _bEmpty.
	virtual CStr GetDisplayName(bool _bEmpty);
	virtual bool Activate(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject);
	// PreProcess; when it answers false, OnProcess.
	virtual bool Process(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject);
	virtual bool OnProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject);
	virtual bool PreProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject);
	// 0; a character answers 1, an inventory 3.
	virtual int GetKind();
	virtual int ReservedQuery(int _Param0, int _Param1);
	// Offers the message to each child in order: -1 removes that child and goes on, any
	// other nonzero answer is returned, 0 goes on; 0 when every child answered 0.
	virtual int OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject);
	virtual int GetItemType();
	// Console lines: the name, "%sAttr %d, Val %d", "%sStr %d, %s", "%sChild %d" and the
	// child's dump one level deeper (four blanks per level).
	virtual void Dump(int _Indent);

	// ---- Creation ----
	// By name: a class "CRPG_Object_" + name wins (no template is read); else the
	// template's "RPGCLASS" names the class and the template keys are evaluated; a
	// template without "RPGCLASS" gives null; no template, or a class that cannot be
	// made, gives a warning and a plain object of that name. Throws "EvalTemplate_r"
	// when the template cannot be evaluated.
	static spCRPG_Object CreateObject(const char* _pName, CWorld_Server* _pWServer, void* _pContext = nullptr);
	// The object the key's value names, with the key's children evaluated over it.
	static spCRPG_Object CreateObject_2(const CRegistry* _pKey, CWorld_Server* _pWServer, void* _pContext = nullptr);
	// Reads a save record (see Write). Safe on any bytes: a bad record throws
	// "Invalid RPG object record" naming the object and the fault, and nothing is made.
	// A record without a name is no object (null); a saved child that is no object, or
	// whose template no longer makes one, is left out.
	static spCRPG_Object CreateObject_3(CCFile* _pFile, CWorld_Server* _pWServer, void* _pContext = nullptr);
	// The class "CRPG_Object_" + _pName named _pName, its world server set and OnCreate
	// called; null when there is no such class.
	static spCRPG_Object CreateFromClass(const char* _pName, CWorld_Server* _pWServer);
	// The evaluated template of _pName (through the server's template cache when it has
	// one); null when the server registry has no "RPGTEMPLATES" or no template of the
	// name.
	static spCRegistry GetTemplate(const char* _pName, CWorld_Server* _pWServer);

	// ---- Precache (on templates while a world loads, never on live objects) ----
	static void IncludeRPGTemplate(const char* _pName, CMapData* _pMapData, CWorld_Server* _pWServer, bool _bForced);
	static void IncludeRPGTemplateFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData,
		CWorld_Server* _pWServer, bool _bForced);
	static void IncludeRPGRegistry(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static bool IncludeRPGRegistry_2(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer);
	// The value of key _pKey of _pTemplate registered as a model, sound, class or
	// surface; the animation form takes the text before the first ":" unless it is
	// "animlist".
	static void IncludeModelFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData);
	static void IncludeSoundFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData);
	static void IncludeClassFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData);
	static void IncludeSurfaceFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData);
	static void IncludeAnimFromKey(const char* _pKey, CRegistry* _pTemplate, CMapData* _pMapData);

	// ---- Save record ----
	// Name (CStr record), int16 attribute count and the pairs, int16 string count and
	// the strings, int16 child count and the children. Throws when a count does not
	// fit 16 bits.
	void Write(CCFile* _pFile);
	// The record of _pObj, or for null the empty record (no name, no entries), which
	// CreateObject_3 reads back as null.
	static void WriteRecord(CCFile* _pFile, CRPG_Object* _pObj);
	// A deep copy: created by name again, then the children, attributes and strings
	// copied over; "Unable to duplicate object." when the creation fails.
	spCRPG_Object Duplicate();

	// ---- Children, attributes, strings ----
	int AddChild(spCRPG_Object _spChild);
	void RemoveChild(int _iChild); // range-checked
	CRPG_Object* GetChild(int _iChild); // null out of range
	int GetNumChildren() const { return m_lspChildren.Len(); }
	int FindChildIndex(const char* _pName);
	CRPG_Object* FindChild(const char* _pName);
	CRPG_Object* Find_r(const char* _pName);
	CRPG_Attrib& GetAttrib(int _iAttrib); // range-checked
	void SetNumAttribs(int _nAttribs);
	CStr& GetString(int _iString); // range-checked

	// ---- Thin calls into the world server ----
	mint SendMessage(int _iTarget, int _Msg, int _Param0 = 0, int _Param1 = 0, int _iSender = -1);
	// The world's line query (object mask 39 and medium mask 3 for 0); true only for a
	// hit whose record is valid.
	bool IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int _ObjectMask = 0,
		int _MediumMask = 0, int _iExclude = -1);
	bool IntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32 _Length, CCollisionInfo* _pInfo,
		int _ObjectMask = 0, int _MediumMask = 0, int _iExclude = -1);
	int GetServerRegValuei(const char* _pName, int _Default);
	fp32 GetServerRegValuef(const char* _pName, fp32 _Default);
	CStr GetServerRegValue(const char* _pName, CStr _Default);

private:
	static spCRPG_Object CreateObject_3_r(CCFile* _pFile, CWorld_Server* _pWServer, void* _pContext, int _Depth);
};

#endif
