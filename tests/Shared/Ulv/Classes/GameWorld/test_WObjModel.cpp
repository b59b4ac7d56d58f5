// The model object: model and sound keys, models with and without collision, the
// physics a model gives, the parameter message and the refresh.
#include "WObjTestSupport.h"

#include "WObjects/WObj_System.h"

using namespace NWorldTest;

namespace
{
class WObjModel : public WObjWorld
{
public:
	CWObject_Model* New() { return dynamic_cast<CWObject_Model*>(NewObject("Model")); }
	void Key(CWObject* _pObj, const char* _pName, const char* _pValue)
	{
		_pObj->OnEvalKey(Keys({{_pName, _pValue}})->GetChild(0));
	}
};
} // namespace

TEST_F(WObjModel, KeysAndPhysics)
{
	CWObject_Model* pObj = New();
	ASSERT_TRUE(pObj);
	// A model with collision in slot 0 becomes the physics primitive.
	Key(pObj, "MODEL", "Box");
	ASSERT_GT(pObj->m_iModel[0], 0);
	EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_MODEL);
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_PHYSMODEL);
	EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_iPhysModel, pObj->m_iModel[0]);
	EXPECT_EQ(pObj->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_NAVIGATION);
	EXPECT_EQ(pObj->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_PUSHER | OBJECT_PHYSFLAGS_ROTATION);
	EXPECT_TRUE(pObj->m_PhysState.m_MediumFlags & 4);

	// A model without collision changes no physics; slots 1 and 2 and the sounds.
	Key(pObj, "MODEL2", "Plain");
	EXPECT_GT(pObj->m_iModel[2], 0);
	EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_iPhysModel, pObj->m_iModel[0]);
	Key(pObj, "SOUND", "Hum");
	Key(pObj, "SOUND1", "Buzz");
	EXPECT_GT(pObj->m_iSound[0], 0);
	EXPECT_GT(pObj->m_iSound[1], 0);
	EXPECT_NE(pObj->m_iSound[0], pObj->m_iSound[1]);
	Key(pObj, "MODEL1", "Missing");
	EXPECT_EQ(pObj->m_iModel[1], 0);

	// The physics of a model the map does not hold, or one more primitive than a state
	// holds.
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index."),
		0);
	pObj->Model_SetPhys(999, false, 0, 0, false);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index."),
		1);
	std::string Message;
	NTestSupport::FunctionOf([&] { pObj->Model_SetPhys(pObj->m_iModel[0], true, 0, 0, true); }, &Message);
	EXPECT_EQ(Message, "Too many physics-primitives.");
	pObj->Model_SetPhys(pObj->m_iModel[2], false, 0, 0, true);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model."),
		1);
}

TEST_F(WObjModel, MessageAndRefresh)
{
	CWObject_Model* pObj = New();
	pObj->m_DirtyMask = 0;
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJMSG_MODEL_SETFLAGS, 0x55)), 1);
	EXPECT_EQ(pObj->m_Data[3], ~0x55);
	EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_DATA);
	pObj->OnRefresh();
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);

	// The template's model and sound keys are registered with the map data.
	const int nBefore = m_spMapData->GetNumResources();
	spCRegistry spTemplate = Keys({{"MODEL0", "Crate"}, {"SOUND1", "Creak"}, {"OTHER", "Ignored"}});
	CWObject_Model::OnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	EXPECT_EQ(m_spMapData->GetNumResources(), nBefore + 2);
}
