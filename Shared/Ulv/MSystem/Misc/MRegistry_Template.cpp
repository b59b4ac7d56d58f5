// Registry templates: a node inherits the keys of the template its "CLASSNAME" names.
// The template registry's direct children are the templates; a chain of templates is
// resolved from the root template down, the node's own keys overriding at every depth.
#include "Misc/MRegistry.h"

#include "MRTC_Exception.h"

#include <vector>

namespace
{
// The templates whose evaluation is in progress on this thread, outermost first. A
// template met again while it is being evaluated closes a cycle.
thread_local std::vector<const CRegistry*> t_lActiveTemplates;

class CActiveTemplate
{
public:
	CActiveTemplate(const CRegistry* _pTemplate) { t_lActiveTemplates.push_back(_pTemplate); }
	~CActiveTemplate() { t_lActiveTemplates.pop_back(); }
	CActiveTemplate(const CActiveTemplate&) = delete;
	CActiveTemplate& operator=(const CActiveTemplate&) = delete;
};

bool IsActiveTemplate(const CRegistry* _pTemplate)
{
	for (const CRegistry* pActive : t_lActiveTemplates)
		if (pActive == _pTemplate)
			return true;
	return false;
}

[[noreturn]] void ThrowInfiniteInheritance(const CRegistry* _pReg)
{
	CStr Name = _pReg->GetThisName();
	if (!Name.IsAnsi())
		Name = Name.Ansi();
	ThrowError_static("EvalTemplate_r", (CStr("Infinite inheritance: ") + Name).Str());
}
} // namespace

spCRegistry Registry_EvalTemplate(const CRegistry* _pTemplates, const CRegistry* _pNode)
{
	if (!_pTemplates || !_pNode)
		ThrowError_static("EvalTemplate_r", "No template registry or node.");

	spCRegistry spEval = _pNode->Duplicate();

	const CRegistry* pTemplate = nullptr;
	const CRegistry* pClassName = spEval->Find("CLASSNAME");
	if (pClassName)
	{
		CStr ClassName = pClassName->GetThisValue();
		if (!ClassName.IsAnsi())
			ClassName = ClassName.Ansi();
		pTemplate = _pTemplates->FindChild(ClassName.Str());
	}

	if (pTemplate)
	{
		if (pTemplate == _pNode || IsActiveTemplate(pTemplate))
			ThrowInfiniteInheritance(pTemplate == _pNode ? _pNode : pTemplate);

		spCRegistry spBase;
		{
			CActiveTemplate Active(pTemplate);
			spBase = _pTemplates->EvalTemplate_r(pTemplate);
		}
		CStr BaseClass = static_cast<const CRegistry*>(spBase.Get())->GetValue("CLASSNAME", CStr());
		spBase->CopyDir(spEval, true);
		spEval = spBase;
		if (BaseClass.Len())
			spEval->SetKey("CLASSNAME", BaseClass);
		return spEval;
	}

	// No template: the sub-nodes that have children of their own are evaluated.
	int nChildren = spEval->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = spEval->GetChild(i);
		if (pChild->GetNumChildren() == 0)
			continue;
		spCRegistry spChild = _pTemplates->EvalTemplate_r(pChild);
		spEval->SetKey(i, spChild);
	}
	return spEval;
}

spCRegistry CRegistry_Dynamic::EvalTemplate_r(const CRegistry* _pNode) const
{
	return Registry_EvalTemplate(this, _pNode);
}
