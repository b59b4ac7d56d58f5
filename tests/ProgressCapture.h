// A progress handler that keeps every fraction it is given, for the tests of work that
// reports its progress to "SYSTEM.PROGRESS".
#ifndef PROGRESSCAPTURE_H
#define PROGRESSCAPTURE_H

#include "MRTC_Misc.h"

#include <vector>

namespace NTestSupport
{
class CRecordProgress : public CReferenceCount, public IProgress
{
public:
	std::vector<fp32> m_lFractions;
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_lFractions.push_back(_Fraction);
		IProgress::SetProgress(_Fraction, _Arg);
	}
};
} // namespace NTestSupport

#endif
