// Domains for scripts: the domain namespace, and the domain functions of
// game (GetKnownDomain, GetDomain) and debug (GetDomainName, FindDomain,
// DeleteDomain, GetKnownDomain).
//
//   domain.Find(name)                   the domain of that name, or nil
//   domain.GetDomainFromEntity(entity)  the entity's domain (game.GetDomain)
//   domain.GetKnownDomain(kind)         a known domain by slot (0..4) or name
//                                       (also game's and debug's)
//   domain.GetName(domain)              its name
//   domain.GetParent(domain)            its parent, or nil
//   domain.GetChild(domain, which)      a child by name or by 1-based index
//   domain.Create(name [, parent])      a new domain (under parent)
//   domain.CreateSubDomain(parent, name)
//   domain.Destroy(domain)              destroys its entities and queues it
//                                       for deletion
//   domain.DestroyByName(name)          the same by name; true when found
//   domain.CleanupDeletedDomains()      deletes the queued domains; true
//                                       when any was deleted
//
// A domain argument is a domain or a domain's name; a name that names none
// gives nil results, a value of another kind raises the argument error.
// Deleting happens only through the queue, so no C++ frame that holds a
// domain sees it vanish during a script call.
#pragma once
