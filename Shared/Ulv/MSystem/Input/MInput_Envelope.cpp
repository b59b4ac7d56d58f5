// Force-feedback envelopes: curves, instances, per-pad lists and the file reader.
#include "Input/MInput_Envelope.h"

#include "Misc/MRegistry.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MFile_DiskUtil.h"

// ---------------------------------------------------------------------------------
// CInputEnvelope
// ---------------------------------------------------------------------------------
void CInputEnvelope::Create(const CStr& _Name)
{
	m_Name = _Name;
}

void CInputEnvelope::AddPoint(fp32 _Time, fp32 _Force)
{
	// A negative time (or a NaN from bad text) has no place on the curve.
	if (!(_Time >= 0.0f))
		return;
	TPtr<CInputEnvelopePoint> spPoint = new CInputEnvelopePoint;
	if (!spPoint)
		ThrowMemError("CInputEnvelope::AddPoint");
	spPoint->m_Time = _Time;
	spPoint->m_Force = _Force;
	m_lspPoints.Add(spPoint);
	// The maximum is kept rather than the latest time, so a point added out of order cannot
	// shorten the envelope: times 0.5 then 0.2 leave 0.5.
	if (_Time > m_Duration)
		m_Duration = _Time;
}

fp32 CInputEnvelope::GetFeedbackForce(fp32 _t) const
{
	int nPoints = m_lspPoints.Len();
	if (!(_t >= 0.0f) || nPoints == 0)
		return 0.0f;

	// The last point, searching from the end, that is not later than _t.
	int i = nPoints - 1;
	// Two points at the same time form a step. With (0.1, 1.0), (0.1, 0.2) and a later point, _t =
	// 0.1 stops at the second and gives 0.2, while a _t just below 0.1 is still heading for 1.0.
	while (i >= 0 && m_lspPoints[i]->m_Time > _t)
		i--;

	if (i < 0)
	{
		// Before the first point: a ramp from 0 at the start.
		const CInputEnvelopePoint& First = *m_lspPoints[0];
		if (First.m_Time <= 0.0f)
			return 0.0f;
		// With i below 0 the first point lies after _t, so the divisor is above 0. A first point
		// of (0.2, 0.8) gives 0.05 * 0.8 / 0.2 = 0.2 at _t = 0.05.
		return _t * First.m_Force / First.m_Time;
	}
	// The force drops to 0 at the last point instead of holding its value. This exit also keeps i
	// + 1 below inside the list.
	if (i == nPoints - 1)
		return 0.0f;

	const CInputEnvelopePoint& P0 = *m_lspPoints[i];
	const CInputEnvelopePoint& P1 = *m_lspPoints[i + 1];
	if (_t == P0.m_Time)
		return P0.m_Force;
	fp32 Span = P1.m_Time - P0.m_Time;
	// Points out of order can leave a span of 0 or less; the curve is undefined there
	// and the earlier point's force is the safe answer.
	if (!(Span > 0.0f))
		return P0.m_Force;
	// From (0.0, 1.0) to (0.5, 0.0), _t = 0.25 gives 1.0 + (0.0 - 1.0) * 0.25 / 0.5 = 0.5.
	return P0.m_Force + (P1.m_Force - P0.m_Force) * (_t - P0.m_Time) / Span;
}

// ---------------------------------------------------------------------------------
// CInputEnvelopeInstance
// ---------------------------------------------------------------------------------
CInputEnvelopeInstance::CInputEnvelopeInstance(CInputEnvelope* _pEnvelope)
	: m_spEnvelope(_pEnvelope), m_StartTime(MRTC_GetTime())
{
}

fp32 CInputEnvelopeInstance::GetFeedbackForce(fp64 _Now) const
{
	// Subtract in double first and narrow afterwards. Near 300000 seconds a float moves in steps
	// of 1/32 second, but the small difference fits it well.
	return m_spEnvelope->GetFeedbackForce(fp32(_Now - m_StartTime));
}

bool CInputEnvelopeInstance::IsActive(fp64 _Now) const
{
	// The strict comparison ends the instance exactly at its duration. An envelope of duration 0
	// is therefore inactive from its start and goes at the first Update.
	return (_Now - m_StartTime) < fp64(m_spEnvelope->GetDuration());
}

// ---------------------------------------------------------------------------------
// CInputEnvelopeInstanceList
// ---------------------------------------------------------------------------------
fp32 CInputEnvelopeInstanceList::GetFeedbackForce(fp64 _Now) const
{
	fp32 Force = 0.0f;
	// The clamp comes after the whole sum, so a negative force can still take away from the
	// others: 0.7 + 0.6 - 0.4 gives 0.9, not 0.6.
	for (int i = 0; i < m_lspInstances.Len(); i++)
		Force += m_lspInstances[i]->GetFeedbackForce(_Now);
	// Written as a negated test so that a NaN sum also ends as 0.
	if (!(Force > 0.0f))
		return 0.0f;
	return (Force > 1.0f) ? 1.0f : Force;
}

void CInputEnvelopeInstanceList::Update(fp64 _Now)
{
	// Runs from the end because Del moves the later entries down; a forward loop would step over
	// the entry after each removed one.
	for (int i = m_lspInstances.Len() - 1; i >= 0; i--)
		if (!m_lspInstances[i]->IsActive(_Now))
			m_lspInstances.Del(i);
}

TPtr<CInputEnvelopeInstance> CInputEnvelopeInstanceList::Append(CInputEnvelope* _pEnvelope)
{
	// A null envelope leaves the list as it was, which keeps null envelopes out of the instances
	// that the force and activity queries dereference.
	if (!_pEnvelope)
		return TPtr<CInputEnvelopeInstance>();
	TPtr<CInputEnvelopeInstance> spInstance = new CInputEnvelopeInstance(_pEnvelope);
	if (!spInstance)
		ThrowMemError("CInputEnvelopeInstanceList::Append");
	m_lspInstances.Add(spInstance);
	return spInstance;
}

TPtr<CInputEnvelopeInstance> CInputEnvelopeInstanceList::Set(CInputEnvelope* _pEnvelope)
{
	// The list is emptied before the envelope is checked, so Set with null stops what was playing
	// and returns null.
	Clear();
	return Append(_pEnvelope);
}

void CInputEnvelopeInstanceList::Remove(CInputEnvelopeInstance* _pInstance)
{
	for (int i = 0; i < m_lspInstances.Len(); i++)
		if (m_lspInstances[i].Get() == _pInstance)
		{
			// Only the list's reference goes; a caller that holds the instance in a TPtr keeps it.
			// Append makes a new object each time, so one match is enough, and returning avoids
			// going on with shifted indices.
			m_lspInstances.Del(i);
			return;
		}
}

void CInputEnvelopeInstanceList::Clear()
{
	m_lspInstances.Clear();
}

// ---------------------------------------------------------------------------------
// CPlayerInputEnvelopeInstanceList
// ---------------------------------------------------------------------------------
void CPlayerInputEnvelopeInstanceList::Create()
{
	// A second Create drops the old lists with all they were playing, instead of adding four more
	// pads behind them.
	m_lspPads.Clear();
	for (int i = 0; i < NUM_PADS; i++)
	{
		TPtr<CInputEnvelopeInstanceList> spList = new CInputEnvelopeInstanceList;
		if (!spList)
			ThrowError_static("CPlayerInputEnvelopeInstanceList::Create", "Create");
		m_lspPads.Add(spList);
	}
}

CInputEnvelopeInstanceList* CPlayerInputEnvelopeInstanceList::GetPad(int _iPad) const
{
	// Checked against the real length, not NUM_PADS, so every pad is refused before Create. The
	// other per-pad methods rely on the null returned here.
	if (_iPad < 0 || _iPad >= m_lspPads.Len())
		return nullptr;
	return m_lspPads[_iPad];
}

fp32 CPlayerInputEnvelopeInstanceList::GetFeedbackForce(int _iPad, fp64 _Now) const
{
	CInputEnvelopeInstanceList* pList = GetPad(_iPad);
	return pList ? pList->GetFeedbackForce(_Now) : 0.0f;
}

void CPlayerInputEnvelopeInstanceList::Update(fp64 _Now)
{
	for (int i = 0; i < m_lspPads.Len(); i++)
		m_lspPads[i]->Update(_Now);
}

TPtr<CInputEnvelopeInstance> CPlayerInputEnvelopeInstanceList::Append(int _iPad, CInputEnvelope* _pEnvelope)
{
	CInputEnvelopeInstanceList* pList = GetPad(_iPad);
	return pList ? pList->Append(_pEnvelope) : TPtr<CInputEnvelopeInstance>();
}

TPtr<CInputEnvelopeInstance> CPlayerInputEnvelopeInstanceList::Set(int _iPad, CInputEnvelope* _pEnvelope)
{
	CInputEnvelopeInstanceList* pList = GetPad(_iPad);
	return pList ? pList->Set(_pEnvelope) : TPtr<CInputEnvelopeInstance>();
}

void CPlayerInputEnvelopeInstanceList::Remove(int _iPad, CInputEnvelopeInstance* _pInstance)
{
	if (CInputEnvelopeInstanceList* pList = GetPad(_iPad))
		pList->Remove(_pInstance);
}

void CPlayerInputEnvelopeInstanceList::Clear(int _iPad)
{
	if (CInputEnvelopeInstanceList* pList = GetPad(_iPad))
		pList->Clear();
}

void CPlayerInputEnvelopeInstanceList::ClearAll()
{
	for (int i = 0; i < m_lspPads.Len(); i++)
		m_lspPads[i]->Clear();
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
static void SkipUnknownEntry(const CRegistry& _Node)
{
	// Used for both levels of the tree, so a stray entry inside an envelope logs the same line as
	// one beside it.
	LogToSystemLog(CStr("Unknown ENVELOPE registry entry '%s', skipping.", _Node.GetThisName().Str()));
}

void MInput_ReadEnvelopes(const CRegistry& _Root, CInputEnvelopeList& _lspEnvelopes)
{
	// Instances already playing hold their own references, so they go on with the old curves after
	// a reload.
	_lspEnvelopes.Clear();
	for (int iEnv = 0; iEnv < _Root.GetNumChildren(); iEnv++)
	{
		const CRegistry* pEnvNode = _Root.GetChild(iEnv);
		if (!pEnvNode)
			continue;
		if (pEnvNode->GetThisName() != "ENVELOPE")
		{
			SkipUnknownEntry(*pEnvNode);
			continue;
		}

		TPtr<CInputEnvelope> spEnvelope = new CInputEnvelope;
		if (!spEnvelope)
			ThrowMemError_static("MInput_ReadEnvelopes");
		spEnvelope->Create(pEnvNode->GetThisValue());
		for (int iPoint = 0; iPoint < pEnvNode->GetNumChildren(); iPoint++)
		{
			const CRegistry* pPointNode = pEnvNode->GetChild(iPoint);
			if (!pPointNode)
				continue;
			if (pPointNode->GetThisName() != "POINT")
			{
				SkipUnknownEntry(*pPointNode);
				continue;
			}
			// A missing key counts as 0, so a point without a time is accepted at the start of the
			// curve. Points are added in file order and are not sorted.
			spEnvelope->AddPoint(pPointNode->GetValuef("TIME", 0.0f), pPointNode->GetValuef("FORCE", 0.0f));
		}
		// Envelopes without points and repeated names are added too. The former play as force 0;
		// of the latter, a search by name reaches only the first.
		_lspEnvelopes.Add(spEnvelope);
	}
}

void MInput_ReadEnvelopeFile(const CStr& _FileName, CInputEnvelopeList& _lspEnvelopes)
{
	spCRegistry spRoot = new CRegistry_Dynamic;
	if (!spRoot)
		ThrowMemError_static("MInput_ReadEnvelopeFile");
	// The file is parsed before the list is touched. If the reader throws, the caller's list keeps
	// its former contents; if the file is missing, the empty registry clears it.
	if (CDiskUtil::FileExists(_FileName))
		spRoot->XRG_Read(_FileName);
	MInput_ReadEnvelopes(*spRoot, _lspEnvelopes);
}

CInputEnvelope* MInput_FindEnvelope(const CInputEnvelopeList& _lspEnvelopes, const CStr& _Name)
{
	// The list keeps ownership of the result. Whoever needs the envelope beyond the next read must
	// hold a reference, as an instance does.
	for (int i = 0; i < _lspEnvelopes.Len(); i++)
		if (_lspEnvelopes[i]->m_Name == _Name)
			return _lspEnvelopes[i];
	return nullptr;
}
