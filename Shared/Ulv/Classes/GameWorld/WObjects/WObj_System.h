// The engine's system world objects. CWObject_Model: the world object that shows up to
// three models and carries up to two looping sounds; the base of nearly every visible
// object of the engine and the game. Its state is the core's: three model slots, two
// sound slots and data word 3 (the complement of the last 0x1012 parameter).
#ifndef WOBJ_SYSTEM_H
#define WOBJ_SYSTEM_H

#include "WClass.h"

class CWObject_Model : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		// Data word 3 := NOT param0; the models read the parameter back as NOT word 3.
		OBJMSG_MODEL_SETPARAM = 0x1012,
	};

	// Gives the object one physics primitive made from model _iModel: with _bAdd the
	// primitive is appended ("Too many physics-primitives." when the state is full),
	// otherwise it replaces what was there. Medium flags get bit 4, the physics flags
	// become _PhysFlags with ROTATION, the object flags _ObjectFlags. A refused state is
	// reported on the console; the visibility box grows to the model's bounds.
	virtual void Model_SetPhys(int _iModel, bool _bAdd, int _ObjectFlags, int _PhysFlags, bool _bWarn);
	// Model slot _iSlot (0-2) by model name (registered with the map data).
	virtual void Model_Set(int _iSlot, const char* _pModelName, bool _bPhys);
	// Model slot _iSlot (0-2) by map index; with _bPhys a model that offers collision
	// (triangle meshes never) becomes the physics primitive. Marks the slot dirty.
	virtual void Model_Set(int _iSlot, int _iModel, bool _bPhys);

	// MODEL, MODEL0-MODEL2, SOUND, SOUND0, SOUND1; every other key to CWObject.
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// Sets NOREFRESH: a plain model needs no refresh after its first tick.
	void OnRefresh() override;

	// Registers the template's MODEL, MODEL0-2 and SOUND, SOUND0-1 resources.
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	// Refreshes each model instance of the copy with its animation tick.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// Submits each loaded model of slots 0-2 at the copy's world matrix.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

protected:
	// Grows the visibility box to the bounds of model _iModel (nothing for a missing one).
	void GrowVisBoxToModel(int _iModel);
};

#endif
