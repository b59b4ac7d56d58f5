// CSG over chains of solids: merging neighbours, resolving overlaps by medium
// priority, intersecting and subtracting chains, and the evaluation of the solid
// tree. Pair searches go through the spatial index of CSolid_SpaceEnum instead of
// testing every pair.
#include "XWSolidTree.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <new>
#include <vector>

namespace
{
int ChainLength(const CSolid* _pChain)
{
	int n = 0;
	for (; _pChain; _pChain = _pChain->m_spNext)
		n++;
	return n;
}

// Takes every solid out of the chain, in order.
std::vector<TPtr<CSolid>> TakeApart(TPtr<CSolid> _spChain)
{
	std::vector<TPtr<CSolid>> lspSolids;
	TPtr<CSolid> spSolid = _spChain;
	_spChain = nullptr;
	while (spSolid)
	{
		TPtr<CSolid> spNext = spSolid->m_spNext;
		spSolid->Unlink();
		lspSolids.push_back(spSolid);
		spSolid = spNext;
	}
	return lspSolids;
}

// _spSolid (unlinked) placed in front of _spChain, becoming its first solid.
void PushFront(TPtr<CSolid>& _spChain, const TPtr<CSolid>& _spSolid)
{
	if (_spChain)
		_spSolid->LinkAfter(_spChain);
	_spChain = _spSolid;
}

void ReportProgress(IProgress* _pProgress, int _i, int _n)
{
	if (_pProgress && _n > 0)
		_pProgress->SetProgress(fp32(_i) / fp32(_n), 0);
}

// The working state of the merge and or operations: solids by id (null once
// consumed), the box-enumeration buffer and the index of the live ids.
class CCSGWork
{
public:
	std::vector<TPtr<CSolid>> m_lspSolids;
	std::vector<CBox3Dfp32> m_lBoxes; // the bound box of each live solid, side by side
	std::vector<int32> m_liEnum;
	TPtr<CSolid_SpaceEnum> m_spEnum;

	void Create(int _nIDs, const char* _pFunction)
	{
		try
		{
			m_spEnum = new CSolid_SpaceEnum;
			m_spEnum->Create(_nIDs);
			m_lspSolids.assign(size_t(_nIDs), nullptr);
			m_lBoxes.resize(size_t(_nIDs));
			m_liEnum.assign(size_t(_nIDs), 0);
		}
		catch (CCExceptionMemory&)
		{
			ThrowMemError_static(_pFunction);
		}
		catch (std::bad_alloc&)
		{
			ThrowMemError_static(_pFunction);
		}
	}

	void Put(int _ID, const TPtr<CSolid>& _spSolid)
	{
		m_spEnum->Insert(_ID, *_spSolid);
		m_lspSolids[size_t(_ID)] = _spSolid;
		m_lBoxes[size_t(_ID)] = _spSolid->m_BoundBox;
	}

	void Clear(int _ID)
	{
		m_spEnum->Remove(_ID);
		m_lspSolids[size_t(_ID)] = nullptr;
	}

	// The chain's solids, unlinked, as ids _FirstID on; returns the id after the last.
	int Fill(TPtr<CSolid> _spChain, int _FirstID)
	{
		int ID = _FirstID;
		for (TPtr<CSolid>& spSolid : TakeApart(_spChain))
			Put(ID++, spSolid);
		return ID;
	}

	int Enumerate(const CSolid& _Solid)
	{
		return m_spEnum->EnumerateBox(_Solid, m_liEnum.data(), int(m_liEnum.size()));
	}

	// The live solids linked into a chain, the highest id first.
	TPtr<CSolid> TakeChain()
	{
		TPtr<CSolid> spChain;
		for (TPtr<CSolid>& spSolid : m_lspSolids)
			if (spSolid)
			{
				PushFront(spChain, spSolid);
				spSolid = nullptr;
			}
		return spChain;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_MergeChain(TPtr<CSolid> _spChain, bool _bIgnoreMapping, bool _bVerbose,
	IProgress* _pProgress)
{
	if (!_spChain)
		return nullptr;
	const int n = ChainLength(_spChain);
	CCSGWork Work;
	Work.Create(n, "CSG_MergeChain");
	Work.Fill(_spChain, 0);
	_spChain = nullptr;

	for (int Pass = 1;; Pass++)
	{
		if (_bVerbose)
			LogToSystemLog(CStr("    CSG Merge pass %d", Pass));
		bool bChanged = false;
		for (int i = 0; i < n; i++)
		{
			ReportProgress(_pProgress, i, n);
			TPtr<CSolid> spL = Work.m_lspSolids[size_t(i)];
			if (!spL)
				continue;
			const int nCand = Work.Enumerate(*spL);
			const CBox3Dfp32 BoxL = spL->m_BoundBox;
			for (int c = 0; c < nCand; c++)
			{
				const int k = Work.m_liEnum[size_t(c)];
				const TPtr<CSolid>& spR = Work.m_lspSolids[size_t(k)];
				// The box test first, on the boxes kept side by side.
				if (!spR || spR == spL || !AreMergeNeighbours(BoxL, Work.m_lBoxes[size_t(k)]))
					continue;
				TPtr<CSolid> spM = spL->CSG_Merge(*spR, _bIgnoreMapping);
				if (spM)
				{
					Work.Clear(k);
					Work.Put(i, spM);
					bChanged = true;
					i--; // the merged solid may absorb further neighbours
					break;
				}
			}
		}
		if (!bChanged)
			break;
	}
	return Work.TakeChain();
}

// ---------------------------------------------------------------------------------
// Or
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_OrChain(TPtr<CSolid> _spChain, bool _bStructureFirst, bool _bVerbose,
	IProgress* _pProgress)
{
	if (!_spChain)
		return nullptr;
	const int nIn = ChainLength(_spChain);
	TPtr<CSolid> spMerged = CSG_MergeChain(_spChain, false, _bVerbose, _pProgress);
	_spChain = nullptr;
	const int m = ChainLength(spMerged);
	LogToSystemLog(CStr("    CSG Merge (%d -> %d solids)", nIn, m));

	const int Capacity = 10 * m + 10000;
	CCSGWork Work;
	Work.Create(Capacity, "CSG_OrChain");
	int Count = Work.Fill(spMerged, 0);
	spMerged = nullptr;
	int nLive = Count, nDone = 0, nTested = 0;
	fp64 SumEnum = 0.0, SumLive = 0.0;
	TPtr<CSolid> spDone;

	for (int Pass = 1;; Pass++)
	{
		if (_bVerbose)
			LogToSystemLog(CStr("    CSG pass %d (%d/%d solids, %d done)", Pass, nLive, Count, nDone));
		bool bFinished = true;
		for (int i = 0; i < Count; i++)
		{
			ReportProgress(_pProgress, i, Count);
			TPtr<CSolid> spL = Work.m_lspSolids[size_t(i)];
			if (!spL)
				continue;
			nTested++;
			const int nCand = Work.Enumerate(*spL);
			SumEnum += nCand;
			SumLive += nLive;

			bool bRejected = false, bAccepted = false;
			for (int c = 0; c < nCand && !bAccepted; c++)
			{
				const int k = Work.m_liEnum[size_t(c)];
				TPtr<CSolid> spR = Work.m_lspSolids[size_t(k)];
				if (!spR || spR == spL)
					continue;
				if (!spL->Intersects(*spR))
					continue;
				// Overlaps without volume, or of less than 0.1 cubic units, are left.
				const fp32 CommonVolume = spL->CSG_AndVolume(*spR);
				if (CommonVolume < 0.1f)
					continue;

				// The replacement of the pair: first only a dominant solid swallowing one
				// it contains, then unions fragmenting into at most Pass solids.
				TPtr<CSolid> spU;
				const bool bLFirst = spL->SortsBefore(*spR, _bStructureFirst);
				const bool bRFirst = spR->SortsBefore(*spL, _bStructureFirst);
				if (Pass == 1)
				{
					if (bLFirst && spL->Contains(*spR))
						spU = spL;
					else if (bRFirst && spR->Contains(*spL))
						spU = spR;
				}
				else
				{
					// Both unions are weighed by their solid counts; only the one kept
					// (when it is not too fragmented) is built.
					CSolid_OrPlan UR, US;
					// The pair intersects (tested above) and shares volume (CSG_And found
					// no separating face, which holds either way round).
					if (bLFirst)
						UR.Plan(*spL, *spR, CSolid_OrPlan::KNOWN_INTERSECTS | CSolid_OrPlan::KNOWN_NOT_APART);
					if (bRFirst)
						US.Plan(*spR, *spL, CSolid_OrPlan::KNOWN_NOT_APART);
					CSolid_OrPlan* pU = (UR.Len() && US.Len() && US.Len() < UR.Len()) ? &US : (UR.Len() ? &UR : &US);
					if (pU->Len() && pU->Len() <= Pass)
						spU = pU->Build();
				}

				if (spU && ChainLength(spU) <= Pass)
				{
					Work.Clear(k);
					Work.Clear(i);
					nLive -= 2;
					for (TPtr<CSolid>& spPiece : TakeApart(spU))
					{
						if (Count >= Capacity)
							ThrowError_static("OrChain", "Cannot add more or-result solids.");
						Work.Put(Count++, spPiece);
						nLive++;
					}
					bFinished = false;
					bAccepted = true;
				}
				else
				{
					bFinished = false;
					bRejected = true;
				}
			}

			if (!bAccepted && !bRejected)
			{
				// It overlaps nothing that is still live: done.
				Work.Clear(i);
				PushFront(spDone, spL);
				nLive--;
				nDone++;
			}
		}
		if (bFinished)
			break;
	}

	LogToSystemLog(CStr("    CSG nTested %d, Average enum %.2f / %.2f", nTested, nTested ? SumEnum / nTested : 0.0,
		nTested ? SumLive / nTested : 0.0));

	const int nDoneChain = ChainLength(spDone);
	TPtr<CSolid> spResult = CSG_MergeChain(spDone, false, _bVerbose, _pProgress);
	spDone = nullptr;
	if (_bVerbose)
		LogToSystemLog(CStr("    CSG Merge (%d -> %d solids)", nDoneChain, ChainLength(spResult)));
	return spResult;
}

// ---------------------------------------------------------------------------------
// And
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_AndChain(TPtr<CSolid> _spA, TPtr<CSolid> _spB)
{
	std::vector<TPtr<CSolid>> lspA = TakeApart(_spA);
	std::vector<TPtr<CSolid>> lspB = TakeApart(_spB);
	_spA = nullptr;
	_spB = nullptr;
	TPtr<CSolid> spResult;
	for (TPtr<CSolid>& spA : lspA)
	{
		TPtr<CSolid> spPiece = spA;
		spA = nullptr;
		for (size_t t = 0; t < lspB.size() && spPiece; t++)
			if (!lspB[t]->Contains(*spPiece))
				spPiece = spPiece->CSG_And(*lspB[t]);
		if (!spPiece)
			continue;
		if (!spResult)
			spResult = spPiece;
		else
			spPiece->InsertAfter(spResult);
	}
	return spResult;
}

// ---------------------------------------------------------------------------------
// And-not
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_AndNotChain(TPtr<CSolid> _spA, TPtr<CSolid> _spB, bool _bFewPieces)
{
	std::vector<TPtr<CSolid>> lspB = TakeApart(_spB);
	_spB = nullptr;
	TPtr<CSolid> spA = _spA;
	_spA = nullptr;
	if (spA && spA->m_pPrev)
	{
		// The chain starts here: it is taken off whatever came before it.
		CSolid* pPrev = spA->m_pPrev;
		spA->m_pPrev = nullptr;
		pPrev->m_spNext = nullptr;
	}
	CSolid* pLast = spA ? spA->GetLast() : nullptr;
	TPtr<CSolid> spOut;
	int Limit = _bFewPieces ? 1 : 10000;

	// Takes _spSolid out of the chain A, keeping its first and last solid.
	auto TakeOut = [&](const TPtr<CSolid>& _spSolid) {
		if (spA == _spSolid)
			spA = _spSolid->m_spNext;
		if (pLast == _spSolid.Get())
			pLast = _spSolid->m_pPrev;
		_spSolid->Unlink();
	};

	while (spA)
	{
		TPtr<CSolid> spCur = spA;
		while (spCur)
		{
			TPtr<CSolid> spNext = spCur->m_spNext;
			bool bDeferred = false, bReplaced = false;
			for (size_t b = 0; b < lspB.size(); b++)
			{
				const CSolid& B = *lspB[b];
				// Solids that only touch share no volume: nothing to subtract.
				if (!spCur->Intersects(B) || spCur->IsSeparatedByFace(B))
					continue;
				TPtr<CSolid> spP = spCur->CSG_AndNot(B, 0, _bFewPieces);
				const int nP = ChainLength(spP);
				if (nP == 1 && spP->m_lspPlanes.Len() == spCur->m_lspPlanes.Len() && spP->Contains(*spCur))
				{
					LogToSystemLog("WARNING: CSG_AndNotChain failure detected.");
					continue;
				}
				if (nP > Limit)
				{
					bDeferred = true;
					continue;
				}
				// The pieces replace the solid at the end of A and are tried against all
				// of B in their turn.
				TakeOut(spCur);
				if (spP)
				{
					if (spA)
						spP->SpliceAfter(pLast);
					else
						spA = spP;
					pLast = spP->GetLast();
				}
				spCur = spNext ? spNext : spP;
				bReplaced = true;
				break;
			}
			if (bReplaced)
				continue;
			if (!bDeferred)
			{
				spCur->m_Color = 0xFFFFFFFF;
				TakeOut(spCur);
				PushFront(spOut, spCur);
			}
			spCur = spNext;
		}
		Limit++;
	}

	if (_bFewPieces)
		return CSG_MergeChain(spOut, false, false, nullptr);
	return spOut;
}

// ---------------------------------------------------------------------------------
// The solid tree
// ---------------------------------------------------------------------------------
void CSolidNode::EvaluateCSG(int _AnyMask, int _MatchMask, int _MatchValue, int _Reserved)
{
	m_spResult = nullptr;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->EvaluateCSG(_AnyMask, _MatchMask, _MatchValue, _Reserved);

	// Unions, then subtractions, then intersections.
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		CSolidNode& Child = *m_lspChildren[i];
		if (Child.m_Operation != 0 || !Child.m_spResult)
			continue;
		if (!m_spResult)
			m_spResult = Child.m_spResult;
		else
			Child.m_spResult->SpliceAfter(m_spResult);
		Child.ClearResults();
	}
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		CSolidNode& Child = *m_lspChildren[i];
		if (Child.m_Operation != 2 || !Child.m_spResult)
			continue;
		TPtr<CSolid> spB = Child.m_spResult;
		Child.ClearResults();
		m_spResult = CSolid::CSG_AndNotChain(m_spResult, spB, true);
	}
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		CSolidNode& Child = *m_lspChildren[i];
		if (Child.m_Operation != 1 || !Child.m_spResult)
			continue;
		TPtr<CSolid> spB = Child.m_spResult;
		Child.ClearResults();
		m_spResult = CSolid::CSG_AndChain(m_spResult, spB);
	}

	// The node's own brush, never cut by its own children.
	if (m_spSolid)
	{
		const int32 Flags = m_spSolid->m_BrushFlags;
		if ((Flags & _MatchMask) == _MatchValue || (Flags & _AnyMask) != 0)
		{
			TPtr<CSolid> spCopy = m_spSolid->Duplicate();
			if (!m_spResult)
				m_spResult = spCopy;
			else
				spCopy->InsertAfter(m_spResult);
		}
	}
}

TPtr<CSolid> CSolidNode::GetSolidChain() const
{
	TPtr<CSolid> spChain;
	if (m_spSolid)
		spChain = m_spSolid->Duplicate();
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CSolid> spChild = m_lspChildren[i]->GetSolidChain();
		if (!spChild)
			continue;
		if (!spChain)
			spChain = spChild;
		else
			spChild->SpliceAfter(spChain->GetLast());
	}
	return spChain;
}
