// Hooks and engines: the motion of the scripted movers.
//
// A hook hangs on up to four attach points, each of which may name another attach
// object; it then moves rigidly with what it hangs on. Engines turn about an axis on a
// schedule (CWObject_Engine_Rotate) or roll like a wheel behind what pulls them
// (CWObject_Engine_Wheel); other hooks keep only the translation of what they hang on
// (CWObject_Hook_NoRotate), aim at a moving point (CWObject_Hook_To_Target), slide
// their far end along a line (CWObject_Hook_To_Line) or around a circle
// (CWObject_Hook_To_Circle) between moving points, or fly as a projectile
// (CWObject_Hook_Projectile). CWObject_Engine_Path follows the keyframe sequences of the
// world's path block (CWObject_Dynamic is the same class under another name), and
// CWObject_MergedSolid stands in for a group of children until an impulse breaks it up.
//
// Every class answers the position at a time from replicated data only: the core
// data's words, animation numbers, models and client flags, the attach client data
// (slot 0) and the objects the attach points name. The same static function computes
// it for the server object and for each client copy, so clients follow the motion
// without updates. Replicated parameters:
//
//   data word 0, 1   object indices of attach points 0 and 1 (low and high half of
//                    word 0) and 2 and 3 (word 1); the own index: not hooked to
//                    another object; word 0's low half 0: hangs on nothing
//   data words 2-5   attach-point offsets 0-3 from the object's position,
//                    TVector3::Pack32 with maximum length 1024
//   rotating engine  word 4 acceleration, 5 pause, 6 moving time (seconds), 7 speed
//                    (turns per second), all floats
//   projectile       word 4 direction (packed, 1.01), 5 gravity (float) or the packed
//                    impact offset (4096), 7 release time (float), ANIM0 the speed
//   client data      the hook vector: rotation axis (engines) or help axis (target,
//                    line and circle hooks)
//
// Evaluations nest through the objects hooks hang on; hooks that name each other
// would ask each other for ever, so the nesting is counted and at depth 8 a hook
// answers its linked position. A hook whose geometry divides by a length below
// 0.0001 (a circle hook standing on the circle's centre, a projectile whose impact
// lies straight above or below its release point) answers its plain hook matrix
// instead of a position that is not a number.
//
// The engine-path block comes from the world file: its count, offsets and every
// entry's length are checked against the resource's size; a bad block loads nothing
// and writes one warning naming the path number.
//
// Main thread only, like every world object.
#ifndef WOBJ_HOOK_H
#define WOBJ_HOOK_H

#include "WObj_Attach.h"
#include "WObj_PosHistory.h"

// Object messages of the hooks and engine paths.
enum
{
	OBJMSG_ENGINEPATH_STEPALONG = 0x212, // vector param 0 x: distance; param 0: stop at still; param 1: flat;
	                                     // data: a 64-byte matrix to fill with the step matrix
};

// Client-flag bits of engine paths and merged solids (the attach family's own in
// WObj_Attach.h).
enum
{
	CWO_CLIENTFLAGS_ENGINEPATH_FADING = 0x8000000,
};

// ---------------------------------------------------------------------------------
// CWObject_Hook
// ---------------------------------------------------------------------------------
class CWObject_Hook : public CWObject_Attach
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		// Evaluations nested through hooked objects before the linked position is the
		// answer.
		MAXHOOKDEPTH = 8,
	};

	// A class's position at a time, for a server object (world = its server) or a
	// client copy (world = its client).
	typedef void (*PFN_HOOKMATRIX)(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);

	// ---- Replicated attach points (server objects and client copies) ----
	// The object index of attach point _k (0-3), 0 when the point hangs on nothing.
	static int Hook_GetPointObject(const CWObject_CoreData* _pObj, int _k);
	// Word 0's low half is set: point 0 hangs on something (itself included).
	static bool Hook_IsHooked(const CWObject_CoreData* _pObj) { return (_pObj->m_Data[0] & 0xFFFF) != 0; }
	// The offset of point _k from the published position (data word 2 + _k).
	static CVec3Dfp32 Hook_GetOffset(const CWObject_CoreData* _pObj, int _k);
	// The client data's position with its translation moved by the offset of point _k.
	static CMat4Dfp32 Hook_GetOwnAttachMatrix(CWObject_CoreData* _pObj, int _k);
	static CVec3Dfp32 Hook_GetOwnAttachPos(CWObject_CoreData* _pObj, int _k);
	// The placement of point _k at _Time: its own attach matrix when it names the object
	// itself; L x P^-1 x M for another attach object c (L the own attach matrix, P c's
	// published position, M c's position at its own time, or at _Time with
	// _bTimeAsIs); the own attach translation unrotated when the world has no such
	// attach object.
	static CMat4Dfp32 Hook_GetHookMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _k, fp32 _Time,
		bool _bTimeAsIs = false);
	// The hook matrix of point 0 when the object is hooked, else its linked position.
	static CMat4Dfp32 Hook_GetPlainMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
		bool _bTimeAsIs = false);
	// _pfnMatrix under the nesting count: past MAXHOOKDEPTH the linked position.
	static void Hook_Evaluate(PFN_HOOKMATRIX _pfnMatrix, CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld,
		fp32 _Time, CMat4Dfp32& _Mat);
	// The hook vector, or (0, 0, 1) when all three components are 0.
	static CVec3Dfp32 Hook_GetAxis(CWObject_CoreData* _pObj);
	// The float of a data word and the word of a float, bit for bit.
	static fp32 Hook_WordFloat(int32 _Word);
	static int32 Hook_FloatWord(fp32 _Value);

	// The plain hook: point 0's hook matrix, or the linked position.
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);

	void OnEvalKey(const CRegistry* _pKey) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	// Data words 0 and 1 from the objects the used points name, words 2 + k from their
	// offsets relative to the linked position.
	void Attach_UpdateAttachPoints() override;

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The client messages of a hook class: position queries (0x204) evaluated by
	// _pfnMatrix on the copy under the nesting count, the others as the family's.
	static mint Hook_ClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg,
		PFN_HOOKMATRIX _pfnMatrix);

protected:
	// An attach-point value "x,y,z,name" for point _k: offset, trimmed and translated
	// name, point marked used. Any text is taken (bad numbers read as 0).
	void Hook_SetAttachPoint(int _k, const CStr& _Value);
	// The hook vector from a vector key, normalised.
	void Hook_SetVectorKey(const CStr& _Value);
	void Hook_SetWord(int _iWord, int32 _Value);
	// The client data's dirty groups into the object and the world.
	void Hook_Publish();
};

// Turns about the hook vector: moving time, then pause, with speed and acceleration.
class CWObject_Engine_Rotate : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	// The angle in turns at _Time of an engine with these words (see the file's head).
	static fp32 Engine_GetAngle(const CWObject_CoreData* _pObj, fp32 _Time);
	// R of _Angle turns about the axis: R x P unhooked, (P x R moved back to P's
	// translation) x P^-1 x H hooked, with H the hook matrix of point 0.
	static void Engine_Turn(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, fp32 _Angle,
		CMat4Dfp32& _Mat);
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnTransform(const CMat4Dfp32& _Mat) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	bool Attach_NoWrap() override { return true; }
	// 1 / speed without acceleration, else -1.
	fp32 Attach_GetDuration() override;

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// Rolls about the hook vector by the distance its point 0 was pulled, over the radius
// between its points 0 and 1.
class CWObject_Engine_Wheel : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnTransform(const CMat4Dfp32& _Mat) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	bool Attach_NoWrap() override { return true; }

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// Follows the translation of what it hangs on, keeping its own rotation.
class CWObject_Hook_NoRotate : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// Turns so that its placed direction to point 1 becomes the current direction from
// its hook to the moving point 1.
class CWObject_Hook_To_Target : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	void OnEvalKey(const CRegistry* _pKey) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// A connecting rod: its origin on the hook point, its point 1 on the line through the
// moving points 1 and 2.
class CWObject_Hook_To_Line : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	void OnEvalKey(const CRegistry* _pKey) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// A rod on a crank: its origin on the hook point, its point 2 on the circle around
// point 1 through point 2.
class CWObject_Hook_To_Circle : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	void OnEvalKey(const CRegistry* _pKey) override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// Rides its hook until the release time, then flies along its direction with gravity,
// or towards the impact position chosen at the release.
class CWObject_Hook_Projectile : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		// Impact keys IMPACTPOS0 to IMPACTPOS255; a higher index is refused.
		MAXIMPACTS = 256,
	};

	TList_Vector<CVec3Dfp32> m_lImpactPositions; // world positions; server only
	int32 m_iImpact;                              // the chosen impact, -1 none yet

	CWObject_Hook_Projectile();
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	// Picks the impact most in line with the hook's motion at the release and turns the
	// direction and speed towards it; nothing without impact positions.
	void Projectile_ChooseImpact();

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnTransform(const CMat4Dfp32& _Mat) override;
	void OnRefresh() override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	void Attach_Release() override { Projectile_ChooseImpact(); }

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// CWObject_Engine_Path
// ---------------------------------------------------------------------------------
class CWObject_Engine_Path : public CWObject_Hook
{
	MRTC_DECLARE_WOBJECT;

public:
	// What Path_LoadBlock found.
	enum
	{
		PATHBLOCK_CORRUPT = -1, // the block's count, offsets or lengths do not fit its size
		PATHBLOCK_NONE = 0,     // another format, or no entry of that number
		PATHBLOCK_LOADED = 1,
		PATHBLOCK_FORMAT = 1000,
	};

	// The keyframes of client-data slot 1, with the last load that failed so that a
	// bad block is reported once.
	class CPathData : public CWO_PosHistory
	{
	public:
		int32 m_iFailedWorldData = 0;
		int32 m_iFailedPath = -1;
		const void* m_pFailedBlock = nullptr;
	};

	CStr m_UserPortal;
	bool m_bRestart;
	bool m_bFadeWhenDestroy;

	CWObject_Engine_Path();

	// Path _iPath of the world's path block (_pBlock of _Size bytes, which must outlive
	// _History) into _History with base matrix _Origin. The format word, the count, the
	// offset table and every entry's length are checked against _Size before anything
	// is read, and the entry's keyframes by CWO_PosHistory::LoadPath. Safe on any bytes.
	static int Path_LoadBlock(const void* _pBlock, int _Size, int _iPath, const CMat4Dfp32& _Origin,
		CWO_PosHistory& _History);
	// The keyframes of client-data slot 1, made on first use ("Out of memory.").
	static CPathData* GetClientData(CWObject_CoreData* _pObj);
	// The keyframes, loaded first when ANIM0 names a path and none are loaded. A bad
	// block writes "§cf80WARNING: (GP) CWObject_Engine_Path, Corrupt path block (path
	// %i)" once.
	static CPathData* Path_Get(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld);
	static void Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat);
	// The duration of sequence _iSeq, -1 when there is none.
	static fp32 Path_GetDuration(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iSeq);

	// Moves the timeline to the first time at which the path lies _Distance from where
	// it is now (message 0x212).
	void Path_StepAlong(fp32 _Distance, bool _bStopAtStill, bool _bFlat);
	// The path matrix now; with _bAtStill and the path standing still, the still key's
	// position with its rotation.
	CMat4Dfp32 Path_GetStepMatrix(bool _bAtStill);

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	void Run(int _iSequence) override;
	void Attach_GotoEnd() override;
	fp32 Attach_GetDuration() override;
	// The duration in seconds of the current sequence (ANIM2); -1 when there is none.
	fp32 GetSequenceDuration();
	// The timeline position becomes the current sequence's duration x 20 and the whole
	// object goes to the clients; nothing when the sequence does not exist.
	void RefreshSequence() override;
	bool Attach_IsBusy() override;

	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);

private:
	// Message 0x200 with _State to the user portal, when one is named.
	void Path_TellPortal(int _Msg, int _State);
	// The path position at _Time with z = 0 when _bFlat.
	CVec3Dfp32 Path_StepPosition(fp32 _Time, bool _bFlat);
	// Step 3 of Path_StepAlong: the time at the first key j at _Distance or more.
	fp32 Path_StepTime(const CWO_PosHistory& _Path, int _j, int _k, fp32 _t, const CVec3Dfp32& _c, fp32 _Distance,
		bool _bFlat);
};

// The engine path under another name.
class CWObject_Dynamic : public CWObject_Engine_Path
{
	MRTC_DECLARE_WOBJECT;
};

// ---------------------------------------------------------------------------------
// CWObject_MergedSolid
// ---------------------------------------------------------------------------------
class CWObject_MergedSolid : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	uint8 m_bMerged;
	uint8 m_bFadeWhenDestroy;
	int32 m_FadeCounter;

	CWObject_MergedSolid();

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

private:
	// Hides (or shows) the unnamed attach children without waitspawn and the unnamed
	// semi-physical children.
	void Merge(bool _bMerge);
	void SendToChildren(const CWObject_Message& _Msg);
};

#endif
