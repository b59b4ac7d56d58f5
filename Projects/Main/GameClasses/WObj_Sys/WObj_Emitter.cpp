// The emitter: creates a row of its emitees (any class or template) at its position on
// its own at random moments once its minimum duration has passed, on every impulse,
// and when a coordinator asks it. Each emitee gets the EMITEEREG keys, an optional
// random tilt and a starting speed along its forward axis.
#include "WObj_LevelScripts.h"

#include "Wrpg/WRPGCore.h"

#include "Client/WClient.h"
#include "MRTC_ScopeExit.h"
#include "Server/WServer.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "WMapData.h"

#include "MFile.h"
#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <climits>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Emitter, CWObject_Model);

namespace
{
// Seconds or counts from a map: finite values clamped into what the field holds.
int32 ClampedTrunc(fp64 _v, fp64 _Lo, fp64 _Hi)
{
	if (!std::isfinite(_v))
		return std::isnan(_v) ? 0 : int32(_v > 0 ? _Hi : _Lo);
	return int32(std::min(_Hi, std::max(_Lo, _v)));
}
fp32 FiniteFloat(fp64 _v) { return (std::isfinite(_v) && std::fabs(_v) < 3.0e38) ? fp32(_v) : 0.0f; }

// Creates the RPG object an emitee will drop once, with the server's forced-include flag
// set, so everything it names is loaded with the world; the object itself is released
// at once. The flag is given back on every exit, a failed creation included.
void IncludeDropItem(CWorld_Server* _pWServer, const CStr& _Name)
{
	if (!_pWServer || !_Name.Len())
		return;
	CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(_pWServer);
	const bool bOld = pCache ? pCache->m_bRPGForcedInclude : false;
	if (pCache)
		pCache->m_bRPGForcedInclude = true;
	TScopeExit Restore([pCache, bOld] {
		if (pCache)
			pCache->m_bRPGForcedInclude = bOld;
	});
	CRPG_Object::CreateObject(_Name.Str(), _pWServer);
}
} // namespace

void CWObject_Emitter::OnCreate()
{
	m_ClientFlags |= CWO_CLIENTFLAGS_NOUPDATE;
	m_Chance = 1.0f;
	m_MinDuration = 0;
	m_Distortion = 0.0f;
	m_iAnim0 = 1;
	m_Velocity = 0.0f;
	m_lspEmiteeKeys.Clear();
}

void CWObject_Emitter::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "SPAWN")
	{
		m_SpawnName = Value;
		if (m_pWServer && Value.Len())
			m_pWServer->GetMapData()->GetResourceIndex_Class(Value.Str());
	}
	else if (Name == "FREQUENCY")
		m_Chance = FiniteFloat(Value.Val_fp8() * 0.05);
	else if (Name == "VELOCITY")
		m_Velocity = FiniteFloat(Value.Val_fp8());
	else if (Name == "MINDURATION")
		m_MinDuration = ClampedTrunc(Value.Val_fp8() * 20.0, fp64(INT_MIN), fp64(INT_MAX));
	else if (Name == "DISTORTION")
		m_Distortion = FiniteFloat(Value.Val_fp8());
	else if (Name == "WIDTH")
		// The width lives in a 16-bit word: a value outside it is clamped, not wrapped.
		m_iAnim1 = int16(ClampedTrunc(Value.Val_fp8(), -32768.0, 32767.0));
	else if (Name == "QUANTITY")
		m_iAnim0 = int16(std::min(32767, std::max(-32768, Value.Val_int())));
	else if (Name.Left(10) == "EMITEEREG:")
	{
		const CStr KeyName = Name.DelLeft(10);
		if (KeyName.Left(8) == "AI_EVENT")
		{
			TPtr<CWO_SimpleMessage> spMsg = new CWO_SimpleMessage;
			spMsg->Parse(Value, m_pWServer);
			m_lEventMessages.Add(spMsg);
		}
		else if (KeyName.Left(8) == "DROPITEM")
			IncludeDropItem(m_pWServer, Value);
		spCRegistry spDup = _pKey->Duplicate();
		spDup->SetThisKey(KeyName.Str(), Value);
		m_lspEmiteeKeys.Add(TPtr<CRegistry>(spDup.Get()));
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Emitter::OnSpawnWorld()
{
	for (int i = 0; i < m_lEventMessages.Len(); i++)
		m_lEventMessages[i]->SendPrecache(m_iObject, m_pWServer);
	m_lEventMessages.Clear();
}

void CWObject_Emitter::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
	_pFile->ReadLE(m_Chance);
	_pFile->ReadLE(m_MinDuration);
	m_SpawnName.Read(_pFile);
}

void CWObject_Emitter::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_Chance);
	_pFile->WriteLE(m_MinDuration);
	m_SpawnName.Write(_pFile);
}

int CWObject_Emitter::Emit(fp32 _Velocity, int)
{
	const int nQuantity = Quantity();
	int nCreated = 0;
	if (m_pWServer && nQuantity >= 1)
	{
		const CMat4Dfp32 M = m_pWServer->Object_GetPositionMatrix(m_iObject);
		const CVec3Dfp32 Y = M.GetRow(1);
		CVec3Dfp32 Point = M.GetRow(3) - Y * (fp32(Width()) * 0.5f);
		const CVec3Dfp32 Step = Y * (fp32(Width()) / fp32(nQuantity));
		for (int i = 0; i < nQuantity; i++)
		{
			CMat4Dfp32 Mat = M;
			if (m_Distortion > 0.0f)
			{
				CMat4Dfp32 R;
				R.Unit();
				R.RotX_x_M(fp32(MRTC_Rand()) / 32767.0f);
				R.RotY_x_M(fp32(MRTC_Rand()) / 32767.0f * m_Distortion);
				R.Multiply(M, Mat);
			}
			Mat.SetRow(3, Point);
			const int iObj = m_pWServer->Object_Create(m_SpawnName.Str() ? m_SpawnName.Str() : "", Mat, m_iObject);
			CWObject* pObj = (iObj > 0) ? m_pWServer->Object_Get(iObj) : nullptr;
			if (pObj)
			{
				for (int k = 0; k < m_lspEmiteeKeys.Len(); k++)
					pObj->OnEvalKey(m_lspEmiteeKeys[k]);
				m_pWServer->Object_SetVelocity(iObj, m_pWServer->Object_GetPositionMatrix(iObj).GetRow(0) * _Velocity);
				nCreated++;
			}
			else
				ConsoleWriteL(CStr("CWObject_Emitter::Emit, Failed to Emit %s at %s", m_SpawnName.Str() ? m_SpawnName.Str() : "",
					CWObject_CoreData::MatrixText(Mat).Str()));
			Point += Step;
		}
	}
	TicksSinceEmit() = 0.0f;
	return nCreated;
}

mint CWObject_Emitter::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_IMPULSE:
		Emit(m_Velocity, _Msg.m_iSender);
		return 1;
	case OBJMSG_EMITTER_EMITVELOCITY:
		// The velocity travels in the message itself, never as an address.
		Emit(FiniteFloat(_Msg.m_VecParam0.k[0]), _Msg.m_iSender);
		return 1;
	case OBJMSG_EMITTER_EMIT:
		return MinDurationPassed() ? Emit(m_Velocity, _Msg.m_iSender) : 0;
	case OBJSYSMSG_PRECACHEMESSAGE:
		if (m_pWServer && m_SpawnName.Len())
		{
			const int iObj = m_pWServer->Object_Create(m_SpawnName.Str(), m_pWServer->Object_GetPositionMatrix(m_iObject), m_iObject);
			if (iObj > 0)
			{
				m_pWServer->Message_SendToObject(_Msg, iObj);
				m_pWServer->Object_Destroy(iObj);
			}
		}
		return 1;
	default:
		return CWObject_Model::OnMessage(_Msg);
	}
}

void CWObject_Emitter::OnRefresh()
{
	if (m_MinDuration > 0 && fp32(m_MinDuration) < TicksSinceEmit() && fp32(MRTC_Rand()) / 32767.0f < m_Chance)
		Emit(m_Velocity, m_iObject);
	TicksSinceEmit() += 1.0f;
}

// ---------------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------------
void CWObject_Emitter::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!_pObj || !_pWClient || !_pEngine)
		return;
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = (pMapData && _pObj->m_iModel[0] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	const int nQuantity = _pObj->m_iAnim0;
	if (!pModel || nQuantity < 1)
		return;
	// The row the emitees will appear in: the same points as an emission, upright.
	const CMat4Dfp32& M = _pObj->m_LinkedPos;
	const CVec3Dfp32 Y = M.GetRow(1);
	const fp32 Width = fp32(_pObj->m_iAnim1);
	CVec3Dfp32 Point = M.GetRow(3) - Y * (Width * 0.5f);
	const CVec3Dfp32 Step = Y * (Width / fp32(nQuantity));
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	for (int i = 0; i < nQuantity; i++)
	{
		CMat4Dfp32 Mat = M;
		Mat.SetRow(3, Point);
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
		Point += Step;
	}
}
